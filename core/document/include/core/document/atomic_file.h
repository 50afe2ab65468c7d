#pragma once
// Replacing a file without ever writing it in place: the content goes to a temporary sibling created
// exclusively (nameless where the file system allows it), is synced, and one rename moves it over the target,
// after which the folder is synced. Until that rename the target is untouched, and no temporary outlives a
// failure. The native save and the exports share it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>

namespace ov {

// Where a replacement stopped.
enum class AtomicWriteStep : std::uint8_t {
    InvalidName,     // the target has no file name ("", ".", "..")
    NotRegularFile,  // a folder, device, FIFO or socket is at the target
    Create,          // no temporary sibling could be made
    Write,           // the content could not be written
    Sync,            // the content could not be synced or closed
    Rename,          // the temporary could not be moved over the target
    SyncFolder,      // the rename happened, but the folder could not be synced
};

class AtomicWriteError : public std::runtime_error {
public:
    AtomicWriteError(AtomicWriteStep step, int error);
    AtomicWriteStep step;
    int error;  // the errno of the failing call, 0 when there is none
};

// Writes the target through write, which puts the whole content into the stream it is given (a buffered
// stream on the temporary; it need not flush). A symbolic link at the target is replaced itself, never
// followed; a replaced regular file's permission bits are kept, a new file gets 0666 less the umask.
// Throws AtomicWriteError; an exception thrown by write reaches the caller unchanged. Before the Rename step
// every failure leaves the target as it was and no temporary behind.
void replaceFileAtomically(const std::filesystem::path& target, const std::function<void(std::ostream&)>& write);

}  // namespace ov
