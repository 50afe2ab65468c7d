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

constexpr std::size_t kPasteLimit = 1048576;
constexpr std::size_t kMaxTransfers = 8;
constexpr std::size_t kChunk = 16384;
constexpr std::size_t kMaxDropPaths = 64;

}  // namespace

void Input::dropPasteTarget() { pasteTargetKey.clear(); }

void Input::cancelTextPaste() {
    pasteActive = pasteIncremental = pasteTriedString = false;
    pasteBuffer.clear();
    pasteTargetKey.clear();
}

void Input::ensureClipboardAtoms() {
    if (clipboardReady) return;
    clipboardAtom = XInternAtom(display, "CLIPBOARD", False);
    utf8StringAtom = XInternAtom(display, "UTF8_STRING", False);
    targetsAtom = XInternAtom(display, "TARGETS", False);
    pasteProperty = XInternAtom(display, "_ORVALINE_TEXT_PASTE", False);
    incrAtom = XInternAtom(display, "INCR", False);
    clipboardReady = true;
}

void Input::copyFieldText(bool cut) {
    const TextTarget target = textTarget();
    if (!target.text || !target.editor || !display) return;
    ensureClipboardAtoms();
    std::string& field = *target.text;
    ov::ui_common::Utf8TextEdit& edit = *target.editor;
    edit.sync(field);
    const std::size_t lo = std::min({edit.caret, edit.anchor, field.size()});
    const std::size_t hi = std::min(std::max(edit.caret, edit.anchor), field.size());
    clipboardText = field.substr(lo, hi - lo);
    if (!clipboardText.empty()) {
        XSetSelectionOwner(display, clipboardAtom, window, CurrentTime);
        if (cut) edit.erase(field, false);
    }
    draw(sceneCacheValid);
}

void Input::requestTextPaste() {
    if (!display) return;
    ensureClipboardAtoms();
    pasteTargetKey = textTarget().key;
    pasteBuffer.clear();
    pasteActive = true;
    pasteIncremental = false;
    pasteTriedString = false;
    if (XGetSelectionOwner(display, clipboardAtom) == window) {
        pasteBuffer = clipboardText;
        acceptTextPaste();
        return;
    }
    XConvertSelection(display, clipboardAtom, utf8StringAtom, pasteProperty, window, CurrentTime);
    XFlush(display);
}

void Input::acceptTextPaste() {
    const TextTarget target = textTarget();
    if (target.text && target.editor && target.key == pasteTargetKey) {
        const bool preset = target.key.size() >= 7 && target.key.compare(target.key.size() - 7, 7, ":preset") == 0;
        if (const std::optional<std::string> text = clip::cleanPaste(pasteBuffer, target.multiLine, preset)) {
            target.editor->sync(*target.text);
            target.editor->insert(*target.text, *text, target.limit);
            draw(sceneCacheValid);
        }
    }
    pasteBuffer.clear();
    pasteTargetKey.clear();
    pasteActive = pasteIncremental = pasteTriedString = false;
}

namespace {

// Reads the paste property (deleting it) into the buffer; false when it fails, leaves bytes behind or would
// pass 1 MiB. type and items describe what was read.
bool readPasteChunk(Display* display, Window window, Atom property, std::string& buffer, Atom& type, int& format,
                    unsigned long& items) {
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(display, window, property, 0, 0x40001, True, AnyPropertyType, &type, &format,
                                      &items, &after, &data);
    if (rc != Success) return false;
    const std::size_t bytes = format == 8 ? items : format == 16 ? items * 2 : items * 4;
    const bool ok = after == 0 && buffer.size() + bytes <= kPasteLimit;
    if (ok && data && format == 8 && items > 0) buffer.append(reinterpret_cast<const char*>(data), items);
    if (data) XFree(data);
    return ok;
}

}  // namespace

bool Input::clipboardEvent(XEvent& event) {
    if (!display) return false;
    // Drops: the dropped URI list arrives as the answer to the XdndSelection conversion.
    if (event.type == SelectionNotify && event.xselection.selection == xdndSelection) {
        if (!dragSource) return true;
        std::vector<std::filesystem::path> paths;
        if (event.xselection.target == uriListAtom && event.xselection.property == dropProperty) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, window, dropProperty, 0, 0x40000, True, uriListAtom, &type, &format, &items,
                                   &after, &data) == Success) {
                if (type == uriListAtom && format == 8 && after == 0 && data)
                    paths = ov::ui_common::drawing_drop::parseUriList(
                        std::string_view(reinterpret_cast<const char*>(data), items), kMaxDropPaths);
                if (data) XFree(data);
            }
        }
        const Window source = dragSource;
        dragSource = 0;
        dragOffersUriList = false;
        replyDrawingDrop(xdndFinished, source, !paths.empty());
        if (paths.empty()) {
            statusText = "Drop rejected: use local DWG, DXF or OVBIN files";
            draw(false);
            return true;
        }
        for (const std::filesystem::path& path : paths) openDocumentPath(path);
        return true;
    }
    if (!clipboardReady) return false;

    if (event.type == SelectionRequest) {
        const XSelectionRequestEvent& request = event.xselectionrequest;
        if (request.selection != clipboardAtom) return false;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        const Atom property = request.property != None ? request.property : request.target;
        reply.property = None;
        if (request.target == targetsAtom) {
            const Atom offered[3] = {targetsAtom, utf8StringAtom, XA_STRING};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 3);
            reply.property = property;
        } else if (request.target == utf8StringAtom || request.target == XA_STRING) {
            std::string data = request.target == XA_STRING ? clip::toStringTarget(clipboardText) : clipboardText;
            if (data.size() <= clip::incrementalThreshold(XMaxRequestSize(display))) {
                XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
                reply.property = property;
            } else if (clipboardTransfers.size() < kMaxTransfers || clipboardTransfers.count(request.requestor) != 0) {
                XWindowAttributes attributes{};
                long mask = 0;
                if (XGetWindowAttributes(display, request.requestor, &attributes)) mask = attributes.your_event_mask;
                XSelectInput(display, request.requestor, mask | PropertyChangeMask | StructureNotifyMask);
                const long length = static_cast<long>(data.size());
                clipboardTransfers[request.requestor] =
                    ClipboardTransfer{request.requestor, property, request.target, std::move(data), 0};
                XChangeProperty(display, request.requestor, property, incrAtom, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&length), 1);
                reply.property = property;
            }
        }
        XEvent out{};
        out.xselection = reply;
        XSendEvent(display, request.requestor, False, NoEventMask, &out);
        XFlush(display);
        return true;
    }
    if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
        auto it = clipboardTransfers.find(event.xproperty.window);
        if (it == clipboardTransfers.end() || event.xproperty.atom != it->second.property) return false;
        ClipboardTransfer& t = it->second;
        const std::size_t n = std::min<std::size_t>(kChunk, t.data.size() - t.offset);
        XChangeProperty(display, t.requestor, t.property, t.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(t.data.data() + t.offset), static_cast<int>(n));
        t.offset += n;
        if (n == 0) clipboardTransfers.erase(it);
        XFlush(display);
        return true;
    }
    if (event.type == DestroyNotify) {
        clipboardTransfers.erase(event.xdestroywindow.window);
        return false;
    }

    auto endPaste = [this] {
        pasteBuffer.clear();
        pasteTargetKey.clear();
        pasteActive = pasteIncremental = pasteTriedString = false;
    };
    auto takeChunk = [&](bool first) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        std::string chunk;
        if (!readPasteChunk(display, window, pasteProperty, chunk, type, format, items) ||
            pasteBuffer.size() + chunk.size() > kPasteLimit) {
            XDeleteProperty(display, window, pasteProperty);
            endPaste();
            return;
        }
        if (first && type == incrAtom) {
            pasteIncremental = true;  // the property is deleted already: the owner starts sending
            XFlush(display);
            return;
        }
        if (format == 8 && items > 0) {
            const std::string text = type == XA_STRING ? clip::latin1ToUtf8(chunk) : chunk;
            if (pasteBuffer.size() + text.size() > kPasteLimit) {
                endPaste();
                return;
            }
            pasteBuffer += text;
        }
        if (!pasteIncremental || items == 0) acceptTextPaste();
    };
    if (event.type == SelectionNotify && event.xselection.selection == clipboardAtom) {
        if (!pasteActive) return true;
        if (event.xselection.property == None) {
            if (pasteTriedString) {
                endPaste();
            } else {
                pasteTriedString = true;
                XConvertSelection(display, clipboardAtom, XA_STRING, pasteProperty, window, CurrentTime);
                XFlush(display);
            }
            return true;
        }
        takeChunk(true);
        return true;
    }
    if (event.type == PropertyNotify && event.xproperty.state == PropertyNewValue && event.xproperty.window == window &&
        event.xproperty.atom == pasteProperty && pasteIncremental) {
        if (pasteActive) takeChunk(false);
        return true;
    }
    return false;
}

void Input::replyDrawingDrop(Atom type, Window source, bool accepted) {
    if (!display || !source) return;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.display = display;
    message.xclient.window = source;
    message.xclient.message_type = type;
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(window);
    if (type == xdndStatus) {
        message.xclient.data.l[1] = accepted ? 1 : 0;
        message.xclient.data.l[4] = accepted ? static_cast<long>(xdndActionCopy) : None;
    } else {
        message.xclient.data.l[1] = accepted ? 1 : 0;
        message.xclient.data.l[2] = accepted ? static_cast<long>(xdndActionCopy) : None;
    }
    XSendEvent(display, source, False, NoEventMask, &message);
    XFlush(display);
}

void Input::onDropMessage(XEvent& event) {
    const XClientMessageEvent& m = event.xclient;
    const Window source = static_cast<Window>(m.data.l[0]);
    if (m.message_type == xdndEnter) {
        dragSource = source;
        dragVersion = static_cast<int>(static_cast<unsigned long>(m.data.l[1]) >> 24);
        dragOffersUriList = false;
        if (dragVersion < 3 || dragVersion > 5) return;
        if (m.data.l[1] & 1) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, source, xdndTypeList, 0, 256, False, XA_ATOM, &type, &format, &items,
                                   &after, &data) == Success &&
                data) {
                if (type == XA_ATOM && format == 32) {
                    const Atom* atoms = reinterpret_cast<const Atom*>(data);
                    dragOffersUriList = std::find(atoms, atoms + items, uriListAtom) != atoms + items;
                }
                XFree(data);
            }
        } else {
            for (int i = 2; i <= 4; ++i)
                if (static_cast<Atom>(m.data.l[i]) == uriListAtom) dragOffersUriList = true;
        }
        return;
    }
    if (source != dragSource || !dragSource) return;
    if (m.message_type == xdndPosition) {
        replyDrawingDrop(xdndStatus, source, dragOffersUriList);
    } else if (m.message_type == xdndLeave) {
        dragSource = 0;
        dragOffersUriList = false;
    } else if (m.message_type == xdndDrop) {
        if (dragOffersUriList) {
            const Time when = dragVersion != 0 ? static_cast<Time>(m.data.l[2]) : CurrentTime;
            XConvertSelection(display, xdndSelection, uriListAtom, dropProperty, window, when);
            XFlush(display);
        } else {
            replyDrawingDrop(xdndFinished, source, false);
            dragSource = 0;
        }
    }
}
