// The X clipboard for the text fields and drawings dropped from file managers, both straight on Xlib: this
// window serves "CLIPBOARD" (TARGETS, UTF8_STRING, STRING, incremental above the request size), asks
// the owner for pasted text (UTF8_STRING, then STRING), and takes "text/uri-list" drops over XDND 5.

#include <algorithm>
#include <cstring>

#include "app/flows/drawing_drop.h"
#include "app/input/clipboard_text.h"
#include "app/input/input.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using ov::app::Input;

namespace clip = ov::linux_ui::clipboard;

namespace {

// Moves text between the focused field and other X clients, and turns dropped URI lists into
// opened documents. Nothing waits for an answer: copying claims the selection and pasting sends a
// request, then both return, and clipboardEvent finishes the work as X events arrive. All progress
// is kept in inputState: the copied text, the pending paste with the key of its field, the
// outgoing transfers by requestor window, and the current drag. ensureClipboardAtoms has to run
// before clipboard events are handled, while drops are handled without it. A drop runs from
// onDropMessage through a selection conversion back to clipboardEvent, which answers the source.
constexpr std::size_t kPasteLimit = 1048576;
// Bounds the clipboard copies held for slow readers. A ninth requestor is refused, while one
// already in the map may start again, since its new transfer replaces the old one.
constexpr std::size_t kMaxTransfers = 8;
constexpr std::size_t kChunk = 16384;
constexpr std::size_t kMaxDropPaths = 64;

}  // namespace

// The request itself stays pending. Its answer is still read, but acceptTextPaste then compares
// the field's key with an empty one.
void Input::dropPasteTarget() { inputState.pasteTargetKey.clear(); }

// An answer already on its way cannot be recalled; with pasteActive false, clipboardEvent swallows
// the SelectionNotify without reading it.
void Input::cancelTextPaste() {
    inputState.pasteActive = inputState.pasteIncremental = inputState.pasteTriedString = false;
    inputState.pasteBuffer.clear();
    inputState.pasteTargetKey.clear();
}

// Interns the atoms once, creating those the server lacks. clipboardReady also gates
// clipboardEvent, which ignores everything but drops until a copy or paste has come through here.
void Input::ensureClipboardAtoms() {
    if (inputState.clipboardReady) return;
    inputState.clipboardAtom = XInternAtom(host.display, "CLIPBOARD", False);
    inputState.utf8StringAtom = XInternAtom(host.display, "UTF8_STRING", False);
    inputState.targetsAtom = XInternAtom(host.display, "TARGETS", False);
    inputState.pasteProperty = XInternAtom(host.display, "_ORVALINE_TEXT_PASTE", False);
    inputState.incrAtom = XInternAtom(host.display, "INCR", False);
    inputState.clipboardReady = true;
}

void Input::copyFieldText(bool cut) {
    const TextField target = textTarget();
    if (!target.text || !target.editor || !host.display) return;
    ensureClipboardAtoms();
    std::string& field = *target.text;
    ov::ui_common::Utf8TextEdit& edit = *target.editor;
    edit.sync(field);
    // Caret and anchor may stand in either order and are clamped to the text. With caret 9, anchor
    // 4 and a 7-byte field, lo is 4 and hi is 7, so 3 bytes are copied.
    const std::size_t lo = std::min({edit.caret, edit.anchor, field.size()});
    const std::size_t hi = std::min(std::max(edit.caret, edit.anchor), field.size());
    inputState.clipboardText = field.substr(lo, hi - lo);
    if (!inputState.clipboardText.empty()) {
        XSetSelectionOwner(host.display, inputState.clipboardAtom, host.window, CurrentTime);
        // The erase comes after the copy because both work on the same string.
        if (cut) edit.erase(field, false);
    }
    host.draw(host.sceneCacheValid);
}

// The answer comes in a later event, so the field's key is recorded now for acceptTextPaste to
// check. A new request overwrites the state of one still pending.
void Input::requestTextPaste() {
    if (!host.display) return;
    ensureClipboardAtoms();
    inputState.pasteTargetKey = textTarget().key;
    inputState.pasteBuffer.clear();
    inputState.pasteActive = true;
    inputState.pasteIncremental = false;
    inputState.pasteTriedString = false;
    // When this window owns the clipboard, the text is at hand and goes through the same
    // acceptance step without a round trip to the server.
    if (XGetSelectionOwner(host.display, inputState.clipboardAtom) == host.window) {
        inputState.pasteBuffer = inputState.clipboardText;
        acceptTextPaste();
        return;
    }
    XConvertSelection(host.display, inputState.clipboardAtom, inputState.utf8StringAtom, inputState.pasteProperty,
                      host.window, CurrentTime);
    XFlush(host.display);
}

// Looks the target up again, because focus may have moved while the owner was answering; text
// meant for another key is discarded. The paste state is reset in either case, so one request
// inserts at most once.
void Input::acceptTextPaste() {
    const TextField target = textTarget();
    if (target.text && target.editor && target.key == inputState.pasteTargetKey) {
        // Tests whether the key ends in ":preset". The size check comes first because size() - 7
        // would wrap around for a shorter key.
        const bool preset = target.key.size() >= 7 && target.key.compare(target.key.size() - 7, 7, ":preset") == 0;
        // No value from cleanPaste leaves the field untouched.
        if (const std::optional<std::string> text =
                clip::cleanPaste(inputState.pasteBuffer, target.multiLine, preset)) {
            target.editor->sync(*target.text);
            target.editor->insert(*target.text, *text, target.limit);
            host.draw(host.sceneCacheValid);
        }
    }
    inputState.pasteBuffer.clear();
    inputState.pasteTargetKey.clear();
    inputState.pasteActive = inputState.pasteIncremental = inputState.pasteTriedString = false;
}

namespace {

// Reads the paste property (deleting it) into the buffer; false when it fails, leaves bytes behind or would
// pass 1 MiB. type and items describe what was read.
bool readPasteChunk(Display* display, Window window, Atom property, std::string& buffer, Atom& type, int& format,
                    unsigned long& items) {
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 4-byte units: 0x40001 of them is 1048580 bytes, just above the limit. A
    // property of exactly 1 MiB is read whole, one a few bytes larger fails the size check, and a
    // still larger one leaves a nonzero remainder.
    const int rc = XGetWindowProperty(display, window, property, 0, 0x40001, True, AnyPropertyType, &type, &format,
                                      &items, &after, &data);
    if (rc != Success) return false;
    // Counts bytes as the protocol does. Xlib hands format 32 items over as longs, which may be
    // wider than 4 bytes, so this is not the size of the memory returned.
    const std::size_t bytes = format == 8 ? items : format == 16 ? items * 2 : items * 4;
    const bool ok = after == 0 && buffer.size() + bytes <= kPasteLimit;
    if (ok && data && format == 8 && items > 0) buffer.append(reinterpret_cast<const char*>(data), items);
    if (data) XFree(data);
    return ok;
}

}  // namespace

// Returns true when the event is used up here and false when other handlers should see it.
bool Input::clipboardEvent(XEvent& event) {
    if (!host.display) return false;
    // Drops: the dropped URI list arrives as the answer to the XdndSelection conversion.
    if (event.type == SelectionNotify && event.xselection.selection == inputState.xdndSelection) {
        // No drag is waiting for this answer, so it is swallowed.
        if (!inputState.dragSource) return true;
        std::vector<std::filesystem::path> paths;
        // A source that could not convert answers with property None; paths then stays empty and
        // the drop is rejected below.
        if (event.xselection.target == inputState.uriListAtom && event.xselection.property == inputState.dropProperty) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(host.display, host.window, inputState.dropProperty, 0, 0x40000, True,
                                   inputState.uriListAtom, &type, &format, &items, &after, &data) == Success) {
                if (type == inputState.uriListAtom && format == 8 && after == 0 && data)
                    paths = ov::ui_common::drawing_drop::parseUriList(
                        std::string_view(reinterpret_cast<const char*>(data), items), kMaxDropPaths);
                if (data) XFree(data);
            }
        }
        // The drag state is cleared before the files are opened, and the source gets its answer
        // first, so it does not wait for the loading. Acceptance means that the list yielded
        // paths, not that they opened.
        const Window source = inputState.dragSource;
        inputState.dragSource = 0;
        inputState.dragOffersUriList = false;
        replyDrawingDrop(inputState.xdndFinished, source, !paths.empty());
        if (paths.empty()) {
            host.statusText = "Drop rejected: use local DWG, DXF or OVBIN files";
            host.draw(false);
            return true;
        }
        for (const std::filesystem::path& path : paths) flows.openDocumentPath(path);
        return true;
    }
    if (!inputState.clipboardReady) return false;

    if (event.type == SelectionRequest) {
        const XSelectionRequestEvent& request = event.xselectionrequest;
        if (request.selection != inputState.clipboardAtom) return false;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = host.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // Older clients may send no property; by convention the target atom then names it.
        const Atom property = request.property != None ? request.property : request.target;
        // None tells the requestor it was refused. It stands unless a branch below has stored
        // something to read.
        reply.property = None;
        if (request.target == inputState.targetsAtom) {
            const Atom offered[3] = {inputState.targetsAtom, inputState.utf8StringAtom, XA_STRING};
            XChangeProperty(host.display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 3);
            reply.property = property;
        } else if (request.target == inputState.utf8StringAtom || request.target == XA_STRING) {
            std::string data =
                request.target == XA_STRING ? clip::toStringTarget(inputState.clipboardText) : inputState.clipboardText;
            if (data.size() <= clip::incrementalThreshold(XMaxRequestSize(host.display))) {
                XChangeProperty(host.display, request.requestor, property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
                reply.property = property;
            } else if (inputState.clipboardTransfers.size() < kMaxTransfers ||
                       inputState.clipboardTransfers.count(request.requestor) != 0) {
                XWindowAttributes attributes{};
                long mask = 0;
                if (XGetWindowAttributes(host.display, request.requestor, &attributes))
                    mask = attributes.your_event_mask;
                // XSelectInput replaces this client's whole mask on the window, so the existing
                // bits are kept. Property changes drive the chunks, and structure events report a
                // requestor that goes away.
                XSelectInput(host.display, request.requestor, mask | PropertyChangeMask | StructureNotifyMask);
                const long length = static_cast<long>(data.size());
                // The length was taken above because the data is moved out here. The map owns this
                // copy, so a later copy to the clipboard cannot change a running transfer.
                inputState.clipboardTransfers[request.requestor] =
                    InputState::ClipboardTransfer{request.requestor, property, request.target, std::move(data), 0};
                // Announces an incremental transfer with its size. The first data goes out only
                // once the requestor deletes this property.
                XChangeProperty(host.display, request.requestor, property, inputState.incrAtom, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&length), 1);
                reply.property = property;
            }
        }
        XEvent out{};
        out.xselection = reply;
        XSendEvent(host.display, request.requestor, False, NoEventMask, &out);
        XFlush(host.display);
        return true;
    }
    // Each deletion by the requestor asks for the next chunk. 40000 bytes go out as 16384, 16384
    // and 7232, then an empty write marks the end and the transfer is erased.
    if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
        auto it = inputState.clipboardTransfers.find(event.xproperty.window);
        if (it == inputState.clipboardTransfers.end() || event.xproperty.atom != it->second.property) return false;
        InputState::ClipboardTransfer& t = it->second;
        const std::size_t n = std::min<std::size_t>(kChunk, t.data.size() - t.offset);
        XChangeProperty(host.display, t.requestor, t.property, t.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(t.data.data() + t.offset), static_cast<int>(n));
        t.offset += n;
        if (n == 0) inputState.clipboardTransfers.erase(it);
        XFlush(host.display);
        return true;
    }
    // Drops the transfer of a vanished window, and returns false so that others still see the
    // event.
    if (event.type == DestroyNotify) {
        inputState.clipboardTransfers.erase(event.xdestroywindow.window);
        return false;
    }

    auto endPaste = [this] {
        inputState.pasteBuffer.clear();
        inputState.pasteTargetKey.clear();
        inputState.pasteActive = inputState.pasteIncremental = inputState.pasteTriedString = false;
    };
    // Reads one piece of the answer; first is true for the SelectionNotify and false for the
    // incremental pieces after it.
    auto takeChunk = [&](bool first) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        std::string chunk;
        if (!readPasteChunk(host.display, host.window, inputState.pasteProperty, chunk, type, format, items) ||
            inputState.pasteBuffer.size() + chunk.size() > kPasteLimit) {
            // The server deletes a property only when it was read to the end, so a failed read
            // needs an explicit delete.
            XDeleteProperty(host.display, host.window, inputState.pasteProperty);
            endPaste();
            return;
        }
        if (first && type == inputState.incrAtom) {
            inputState.pasteIncremental = true;  // the property is deleted already: the owner starts sending
            XFlush(host.display);
            return;
        }
        if (format == 8 && items > 0) {
            const std::string text = type == XA_STRING ? clip::latin1ToUtf8(chunk) : chunk;
            // Checked again because Latin-1 text can double in UTF-8: 600000 accented characters
            // pass the first check but become 1200000 bytes.
            if (inputState.pasteBuffer.size() + text.size() > kPasteLimit) {
                endPaste();
                return;
            }
            inputState.pasteBuffer += text;
        }
        // A plain answer is complete at once; an incremental one ends with an empty property.
        if (!inputState.pasteIncremental || items == 0) acceptTextPaste();
    };
    if (event.type == SelectionNotify && event.xselection.selection == inputState.clipboardAtom) {
        if (!inputState.pasteActive) return true;
        // The owner refused the format. STRING is tried once after UTF8_STRING, and a second
        // refusal ends the paste.
        if (event.xselection.property == None) {
            if (inputState.pasteTriedString) {
                endPaste();
            } else {
                inputState.pasteTriedString = true;
                XConvertSelection(host.display, inputState.clipboardAtom, XA_STRING, inputState.pasteProperty,
                                  host.window, CurrentTime);
                XFlush(host.display);
            }
            return true;
        }
        takeChunk(true);
        return true;
    }
    // A plain answer changes this property too, before its SelectionNotify. pasteIncremental is
    // still false then, so the data is left for that event.
    if (event.type == PropertyNotify && event.xproperty.state == PropertyNewValue &&
        event.xproperty.window == host.window && event.xproperty.atom == inputState.pasteProperty &&
        inputState.pasteIncremental) {
        if (inputState.pasteActive) takeChunk(false);
        return true;
    }
    return false;
}

// Both XDND replies carry acceptance in l[1], but the action sits in l[4] for a status and in l[2]
// for a finish. The other fields stay zero.
void Input::replyDrawingDrop(Atom type, Window source, bool accepted) {
    if (!host.display || !source) return;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.display = host.display;
    message.xclient.window = source;
    message.xclient.message_type = type;
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(host.window);
    if (type == inputState.xdndStatus) {
        message.xclient.data.l[1] = accepted ? 1 : 0;
        message.xclient.data.l[4] = accepted ? static_cast<long>(inputState.xdndActionCopy) : None;
    } else {
        message.xclient.data.l[1] = accepted ? 1 : 0;
        message.xclient.data.l[2] = accepted ? static_cast<long>(inputState.xdndActionCopy) : None;
    }
    XSendEvent(host.display, source, False, NoEventMask, &message);
    XFlush(host.display);
}

void Input::onDropMessage(XEvent& event) {
    const XClientMessageEvent& m = event.xclient;
    const Window source = static_cast<Window>(m.data.l[0]);
    if (m.message_type == inputState.xdndEnter) {
        inputState.dragSource = source;
        // The protocol version is in the top byte: 0x05000001 gives 5, and its set low bit means
        // that the types are listed in a property. Outside 3 to 5 no URI list is recorded, so
        // later positions are refused.
        inputState.dragVersion = static_cast<int>(static_cast<unsigned long>(m.data.l[1]) >> 24);
        inputState.dragOffersUriList = false;
        if (inputState.dragVersion < 3 || inputState.dragVersion > 5) return;
        if (m.data.l[1] & 1) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // The list belongs to the source window, so it is read without deleting it. At most
            // 256 atoms are looked at.
            if (XGetWindowProperty(host.display, source, inputState.xdndTypeList, 0, 256, False, XA_ATOM, &type,
                                   &format, &items, &after, &data) == Success &&
                data) {
                if (type == XA_ATOM && format == 32) {
                    const Atom* atoms = reinterpret_cast<const Atom*>(data);
                    inputState.dragOffersUriList =
                        std::find(atoms, atoms + items, inputState.uriListAtom) != atoms + items;
                }
                XFree(data);
            }
        } else {
            for (int i = 2; i <= 4; ++i)
                if (static_cast<Atom>(m.data.l[i]) == inputState.uriListAtom) inputState.dragOffersUriList = true;
        }
        return;
    }
    // Only the source that last entered is heard; late messages from another drag are dropped.
    if (source != inputState.dragSource || !inputState.dragSource) return;
    if (m.message_type == inputState.xdndPosition) {
        replyDrawingDrop(inputState.xdndStatus, source, inputState.dragOffersUriList);
    } else if (m.message_type == inputState.xdndLeave) {
        inputState.dragSource = 0;
        inputState.dragOffersUriList = false;
    } else if (m.message_type == inputState.xdndDrop) {
        if (inputState.dragOffersUriList) {
            const Time when = inputState.dragVersion != 0 ? static_cast<Time>(m.data.l[2]) : CurrentTime;
            // dragSource stays set here, since clipboardEvent needs it to accept the converted
            // list and to send the finish message. A refused drop is finished at once instead.
            XConvertSelection(host.display, inputState.xdndSelection, inputState.uriListAtom, inputState.dropProperty,
                              host.window, when);
            XFlush(host.display);
        } else {
            replyDrawingDrop(inputState.xdndFinished, source, false);
            inputState.dragSource = 0;
        }
    }
}
