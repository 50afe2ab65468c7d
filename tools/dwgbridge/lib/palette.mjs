// The colour palette of numbered colours 0..255, built by the same rule as the DXF import's, so a colour
// number means the same RGB on both roads.

function buildPalette() {
  const pal = new Array(256).fill(0);
  const base = [0xffffff, 0xff0000, 0xffff00, 0x00ff00, 0x00ffff, 0x0000ff, 0xff00ff, 0xffffff, 0x808080, 0xc0c0c0];
  for (let i = 0; i < 10; ++i) pal[i] = base[i];
  const val = [1.0, 1.0, 0.65, 0.65, 0.5, 0.5, 0.3, 0.3, 0.15, 0.15];
  const sat = [1.0, 0.5, 1.0, 0.5, 1.0, 0.5, 1.0, 0.5, 1.0, 0.5];
  const channel = (c) => Math.min(255, Math.max(0, Math.round(c * 255.0)));
  for (let i = 10; i < 250; ++i) {
    const k = (i - 10) % 10;
    const v = val[k];
    const s = sat[k];
    const h = ((Math.floor(i / 10) - 1) * 15.0) % 360.0;
    const c = s * v;
    const x = (1.0 - Math.abs(((h / 60.0) % 2.0) - 1.0)) * c;
    const m = v - c;
    let r = 0;
    let g = 0;
    let b = 0;
    switch (Math.floor(h / 60.0)) {
      case 0: r = c; g = x; break;
      case 1: r = x; g = c; break;
      case 2: g = c; b = x; break;
      case 3: g = x; b = c; break;
      case 4: r = x; b = c; break;
      default: r = c; b = x; break;
    }
    pal[i] = (channel(r + m) << 16) | (channel(g + m) << 8) | channel(b + m);
  }
  const grey = [51, 80, 105, 130, 190, 255];
  for (let i = 0; i < 6; ++i) pal[250 + i] = (grey[i] << 16) | (grey[i] << 8) | grey[i];
  return pal;
}

const PALETTE = buildPalette();

// RGB of a colour number; white outside 1..255, as the DXF import reads it.
export function aciRgb(index) {
  return index >= 1 && index <= 255 ? PALETTE[index] : 0xffffff;
}
