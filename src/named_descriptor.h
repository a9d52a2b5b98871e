// Paths that name one of this process's open files rather than a file of
// their own: /dev/stdin, /dev/stdout, /dev/fd/N, /proc/self/fd/N, and any
// symbolic link that leads to one of them.
//
// Opening such a path opens its file anew: for a regular file that means at
// offset 0, and for an output, emptied. A shell that set up standard output
// with >> or for a group of commands expects the program to write where that
// descriptor stands, so the driver uses the descriptor itself instead. The
// checks that every program makes of its files before it touches them live
// here too.
#ifndef YUVCONV_NAMED_DESCRIPTOR_H
#define YUVCONV_NAMED_DESCRIPTOR_H

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

namespace yuvconv {

// The descriptor that path names through the process's descriptor folder,
// or -1 when it names a file of its own (or cannot be resolved: the open
// that follows then reports why). Touches no file: it only looks up names.
int named_descriptor(const char* path);

// The descriptor that a tool's operand stands for: standard (its standard
// input or output) for "-" when standard_dash is set (the programs' command
// lines), else as named_descriptor.
int operand_descriptor(const char* path, bool standard_dash, int standard);

// How descriptor fd is open: O_RDONLY, O_WRONLY or O_RDWR; or -1 when it can
// be neither read nor written: not open at all, or only holding its number
// (O_PATH, as the program holds standard descriptors that were closed when it
// started).
int descriptor_access(int fd);

// The descriptor that path names, if it is open for this use (access being
// O_RDONLY or O_WRONLY; O_RDWR serves both); -1 when it names none (a path
// to open as usual); -2 with errno EBADF when it names one that is closed or
// open for the other use only. Such a path is never opened anew: that would
// empty or reread the file behind the descriptor.
int inherited_descriptor(const char* path, int access);

// Descriptor fd itself, standard input for "-" say, if it is open for this
// use; otherwise -2 with errno EBADF, as above.
int usable_descriptor(int fd, int access);

// Whether reading a while writing b would read the output back without end
// (a pipe or FIFO) or destroy the input (a regular file, a block device,
// which two device nodes may name). A terminal, a socket or another
// character device carries the two directions apart.
bool same_object(const struct stat& a, const struct stat& b);

// Standard descriptors that were closed when the program started are held by
// /dev/null opened for neither reading nor writing (O_PATH): no file that the
// program opens takes their numbers and receives what is meant for a
// standard stream (a message on standard error, a list read as standard
// input), and a path that names one of them still finds it closed in
// meaning (descriptor_access gives -1; an open failure, EBADF). False, with
// errno, if one could not be held.
bool hold_standard_descriptors();

// A file that a program reads or writes: a descriptor that it opened, or one
// of the process's that a path named, which is used where it stands and never
// closed.
struct held_file {
    int fd = -1;
    bool owned = false;
};

// Opens path for reading, as every program opens an input. named is the
// descriptor that path stands for (named_descriptor(path), or standard input
// for a tool's "-"), -1 for none: it is used if it can be read, and is EBADF
// otherwise; another path is opened. A folder is EISDIR, so that a program
// that opens its input first never touches its output for one. Gives 0 or
// errno, with st the file's status; on a failure f holds nothing.
int open_input(const char* path, int named, held_file& f, struct stat& st);

// The outcome of open_output: errno of a failure, or the index of the kept
// file that the output is.
struct output_opening {
    int error = 0;
    int kept = -1;
    bool ok() const { return error == 0 && kept < 0; }
};

// Opens path for writing, as the tools open an output. named as for
// open_input: used if it can be written (EBADF otherwise), never emptied.
// Another path is created (mode 0666 less the umask) or opened, and emptied
// only once it is known to be none of the kept files (same_object): an output
// that is one of them is left as it was. On a failure f holds nothing.
// Without emptied, a regular file is left at its length for the caller to
// write over from its start and then cut with end_output.
output_opening open_output(const char* path, int named, const struct stat* kept,
                           std::size_t kept_count, held_file& f, struct stat& st, bool emptied = true);

// Cuts the regular file that open_output opened without emptying at
// length, the bytes written over it: 0 or errno.
int end_output(const held_file& f, const struct stat& st, std::uint64_t length);

// Lets go of f: closes a descriptor that it opened. Of a named one, which
// stays open, a duplicate is closed when check is set, so that a failure
// that the system reports only at close (a network file system's) is still
// seen; if no duplicate can be made, there is nothing to look at. Gives 0 or
// errno; f holds nothing after.
int release(held_file& f, bool check);

}  // namespace yuvconv

#endif  // YUVCONV_NAMED_DESCRIPTOR_H
