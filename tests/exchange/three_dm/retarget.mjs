// Self-referencing instance definitions for the 3DM test models. rhino3dm cannot make a reference to a
// definition before the definition exists, so a member reference is re-encoded with the new target.

// The bytes of an identifier as openNURBS stores it (its three first groups little-endian).
function uuidBytes(text) {
  const b = Buffer.from(text.replace(/-/g, ''), 'hex');
  return Buffer.concat([Buffer.from(b.subarray(0, 4)).reverse(), Buffer.from(b.subarray(4, 6)).reverse(),
    Buffer.from(b.subarray(6, 8)).reverse(), b.subarray(8)]);
}

// Points the member reference `memberId` (made to `fromId`) at `definitionId` instead.
export function retarget(rh, file, memberId, fromId, definitionId) {
  const object = file.objects().findId(memberId);
  const encoded = object.geometry().encode();
  const raw = Buffer.from(encoded.data, 'base64');
  const at = raw.indexOf(uuidBytes(fromId));
  if (at < 0) throw new Error('reference target not found in its encoding');
  uuidBytes(definitionId).copy(raw, at);
  const reference = rh.CommonObject.decode({ ...encoded, data: raw.toString('base64') });
  const attrs = object.attributes();
  file.objects().delete(memberId);
  file.objects().add(reference, attrs);
}
