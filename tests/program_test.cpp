// The built program end to end: command line, messages, exit statuses, and
// what becomes of the files.
#include <gtest/gtest.h>

#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <cstring>

#include "program_support.h"

namespace yuvconv {
namespace {

using namespace testing_support;

const std::string usage = "Usage : a.out infile outfile\n";
std::string open_failure(const char* text) { return std::string("FILE OPEN ERROR!\n: ") + text + "\n"; }
const std::string same_file = open_failure("input and output are the same file");

TEST(Program, WrongOperandCountGivesTheUsageLine) {
    temp_dir dir;
    const std::vector<std::vector<std::string>> calls = {
        {}, {dir / "a"}, {dir / "a", dir / "b", dir / "c"}};
    for (const auto& operands : calls) {
        const run_result r = run_program(operands);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, usage);
        EXPECT_EQ(r.err, "");
        for (const char* name : {"a", "b", "c"}) EXPECT_FALSE(exists(dir / name)) << name;
    }
}

TEST(Program, ConvertsTheShippedExample) {
    temp_dir dir;
    const run_result r = run_program({YUVCONV_SOURCE_DIR "/examples/colours.txt", dir / "out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "out"), read_file(YUVCONV_SOURCE_DIR "/tests/fixtures/colours.expected"));
}

TEST(Program, ReplacesAnExistingOutputAndConvertsEmptyInput) {
    temp_dir dir;
    write_file(dir / "in", "");
    write_file(dir / "out", "an older and longer file\n");
    EXPECT_EQ(run_program({dir / "in", dir / "out"}).status, 0);
    EXPECT_EQ(read_file(dir / "out"), "");
    write_file(dir / "in", "1_ff_00_00\n");
    EXPECT_EQ(run_program({dir / "in", dir / "out"}).status, 0);
    EXPECT_EQ(read_file(dir / "out"), "51_5b_f0\n");
}

TEST(Program, CreatesTheOutputWithTheUsualPermissions) {
    temp_dir dir;
    write_file(dir / "in", "1_ff_00_00\n");
    for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
        run_options options;
        options.umask = mask;
        const std::string out = dir / ("out" + std::to_string(mask));
        ASSERT_EQ(run_program({dir / "in", out}, options).status, 0);
        struct stat st;
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
}

// A failed input open leaves the output as it was: neither created nor emptied.
TEST(Program, UnopenableInputLeavesTheOutputAlone) {
    temp_dir dir;
    ::mkdir((dir / "folder").c_str(), 0755);
    struct failure {
        std::string input;
        const char* text;
    };
    const failure failures[] = {
        {dir / "missing", "No such file or directory"},
        {dir / "folder", "Is a directory"},
        {dir / "missing/in", "No such file or directory"},
    };
    for (const failure& f : failures) {
        SCOPED_TRACE(f.input);
        run_result r = run_program({f.input, dir / "new"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, open_failure(f.text));
        EXPECT_FALSE(exists(dir / "new"));

        write_file(dir / "kept", "precious\n");
        r = run_program({f.input, dir / "kept"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, open_failure(f.text));
        EXPECT_EQ(read_file(dir / "kept"), "precious\n");
    }
}

TEST(Program, UnopenableOutputIsReported) {
    temp_dir dir;
    write_file(dir / "in", "1_ff_00_00\n");
    ::mkdir((dir / "folder").c_str(), 0755);
    EXPECT_EQ(run_program({dir / "in", dir / "folder"}).err, open_failure("Is a directory"));
    const run_result r = run_program({dir / "in", dir / "missing/out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, open_failure("No such file or directory"));
}

TEST(Program, RefusesToOverwriteItsInput) {
    temp_dir dir;
    const std::string content = "1_ff_00_00\n/keep me\n";
    write_file(dir / "list", content);
    ASSERT_EQ(::link((dir / "list").c_str(), (dir / "hard").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "list").c_str(), (dir / "soft").c_str()), 0);
    const std::vector<std::string> outputs = {dir / "list", dir.path() + "/./list",
                                              dir.path() + "//list", dir / "hard", dir / "soft"};
    for (const std::string& out : outputs) {
        SCOPED_TRACE(out);
        const run_result r = run_program({dir / "list", out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, same_file);
        EXPECT_EQ(read_file(dir / "list"), content);
    }
    // The same file reached through the standard streams.
    const int in = ::open((dir / "list").c_str(), O_RDONLY);
    const int out = ::open((dir / "list").c_str(), O_WRONLY | O_APPEND);
    run_options options;
    options.stdin_fd = in;
    options.stdout_fd = out;
    const run_result r = run_program({"/dev/stdin", "/dev/stdout"}, options);
    ::close(in);
    ::close(out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, same_file);
    EXPECT_EQ(read_file(dir / "list"), content);
}

// Pipes and FIFOs work at either end; two pipes are never "the same file".
TEST(Program, ReadsAndWritesPipes) {
    temp_dir dir;
    int in_pipe[2], out_pipe[2];
    ASSERT_EQ(::pipe(in_pipe), 0);
    ASSERT_EQ(::pipe(out_pipe), 0);
    const std::string input = "1_ff_00_00\n/c\n1 0 0 ff";
    ASSERT_EQ(::write(in_pipe[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(in_pipe[1]);
    run_options options;
    options.stdin_fd = in_pipe[0];
    options.stdout_fd = out_pipe[1];
    const run_result r = run_program({"/dev/stdin", "/dev/stdout"}, options);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    char buffer[256];
    const ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
    ::close(out_pipe[0]);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
              "51_5b_f0\n/c\n29_f0_6e\n");

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        const int fd = ::open((dir / "fifo").c_str(), O_WRONLY);
        const char line[] = "1_00_ff_00\n";
        ::_exit(fd >= 0 && ::write(fd, line, sizeof line - 1) == sizeof line - 1 ? 0 : 1);
    }
    const run_result f = run_program({dir / "fifo", dir / "out"});
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(read_file(dir / "out"), "90_36_22\n");
}

// Runs a shell script in dir, with $Y the program; gives its exit status.
int run_shell(const temp_dir& dir, const std::string& script) {
    const std::string command = "cd '" + dir.path() + "' && Y='" YUVCONV_PROGRAM "' bash -c '" +
                                script + "' </dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Standard input and output as the shell set them up: written where they
// stand, appended to where they append, never emptied, whichever name leads
// to them.
TEST(Program, UsesTheStandardStreamsWhereTheyStand) {
    temp_dir dir;
    write_file(dir / "in.txt", "1_ff_00_00\n/c\n0_12_34_56\n");
    ASSERT_EQ(::symlink("/dev/stdout", (dir / "link-to-stdout").c_str()), 0);
    ASSERT_EQ(::symlink("link-to-stdout", (dir / "link-to-link").c_str()), 0);
    const std::string converted = "51_5b_f0\n/c\n12_34_56\n";
    struct shell_case {
        std::string script;    // run in dir; reads in.txt
        std::string file;      // the file to look at afterwards
        std::string expected;  // what it then holds
    };
    std::vector<shell_case> cases;
    for (const std::string out : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "link-to-stdout",
                                  "link-to-link"}) {
        cases.push_back({"echo existing > app.txt; $Y in.txt " + out + " >> app.txt", "app.txt",
                         "existing\n" + converted});
        cases.push_back({"{ echo header; $Y in.txt " + out + "; echo footer; } > all.txt",
                         "all.txt", "header\n" + converted + "footer\n"});
    }
    cases.push_back({"echo log > err.txt; $Y in.txt /dev/stderr 2>> err.txt", "err.txt",
                     "log\n" + converted});
    for (const std::string in : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"})
        cases.push_back({"{ read -r first; $Y " + in + " out.txt; } < in.txt", "out.txt",
                         "/c\n12_34_56\n"});
    cases.push_back({"$Y /dev/stdin /dev/stdout < in.txt > both.txt", "both.txt", converted});
    // A path of its own is still emptied, and a pipe still works.
    cases.push_back({"echo old > plain.txt; $Y in.txt plain.txt >> plain.txt", "plain.txt",
                     converted});
    cases.push_back({"cat in.txt | $Y /dev/stdin /dev/stdout | cat > piped.txt", "piped.txt",
                     converted});
    for (const shell_case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(run_shell(dir, c.script), 0);
        EXPECT_EQ(read_file(dir / c.file), c.expected);
    }
}

TEST(Program, RefusesItsInputAsStandardOutput) {
    temp_dir dir;
    const std::string content = "1_ff_00_00\n";
    write_file(dir / "list", content);
    for (const std::string script : {"$Y list /dev/stdout >> list", "$Y /dev/stdin list < list",
                                     "$Y /dev/stdin /dev/stdout < list >> list"}) {
        SCOPED_TRACE(script);
        EXPECT_EQ(run_shell(dir, script + " 2> err"), 1);
        EXPECT_EQ(read_file(dir / "list"), content);
        EXPECT_EQ(read_file(dir / "err"), same_file);
    }
}

const std::string bad_descriptor = open_failure("Bad file descriptor");

// What a shell script leaves behind: its status, what it wrote on standard
// error (into err), and what one file then holds.
struct script_case {
    std::string script;    // run in a folder that holds in.txt and other.txt
    int status;
    std::string err;       // "-" when standard error is closed
    std::string file;      // the file to look at afterwards ("" for none),
    std::string content;   // and what it holds ("-" for: does not exist)
};

void expect_scripts(const std::vector<script_case>& cases) {
    for (const script_case& c : cases) {
        SCOPED_TRACE(c.script);
        temp_dir dir;
        write_file(dir / "in.txt", "1_ff_00_00\n");
        write_file(dir / "other.txt", "OTHER\n");
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
        // A program that never ends is stopped: timeout's status 124.
        const bool err = c.err != "-";
        EXPECT_EQ(run_shell(dir, err ? "{ " + c.script + "; } 2> err.txt" : c.script), c.status);
        if (err) {
            EXPECT_EQ(read_file(dir / "err.txt"), c.err);
        }
        if (c.file.empty()) continue;
        if (c.content == "-") {
            EXPECT_FALSE(exists(dir / c.file)) << c.file;
        } else {
            EXPECT_EQ(read_file(dir / c.file), c.content) << c.file;
        }
    }
}

// A pipe or FIFO read and written at once would read back its own output
// without end: it is refused like the same regular file, under any names.
TEST(Program, RefusesOnePipeAsInputAndOutput) {
    const std::string t = "timeout 10 $Y ";
    const std::string writer = "(printf 1_ff_00_00 > fifo) & ";
    expect_scripts({
        {"printf 1_ff_00_00 | " + t + "/dev/stdin /dev/stdin", 1, same_file, "", ""},
        {"printf 1_ff_00_00 | " + t + "/dev/fd/0 /proc/self/fd/0", 1, same_file, "", ""},
        {writer + t + "fifo fifo", 1, same_file, "", ""},
        {writer + t + "/dev/stdin fifo < fifo", 1, same_file, "", ""},
        {t + "/dev/fd/3 /dev/fd/3 3<>fifo", 1, same_file, "", ""},
        {t + "/dev/stdin /dev/stdout <>fifo >&0", 1, same_file, "", ""},
        // Two pipes are two objects.
        {"printf 1_ff_00_00 | " + t + "/dev/stdin /dev/stdout | cat > out.txt", 0, "", "out.txt",
         "51_5b_f0\n"},
    });
}

// One block device under two device nodes is one object too. The device is
// a loop device bound to nothing, which reads as empty and takes no writes,
// so that nothing is at stake should the refusal fail.
TEST(Program, RefusesOneBlockDeviceUnderTwoNodes) {
    temp_dir dir;
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int free_loop = control < 0 ? -1 : ::ioctl(control, LOOP_CTL_GET_FREE);
    if (control >= 0) ::close(control);
    struct stat loop;
    if (free_loop < 0 || ::stat(("/dev/loop" + std::to_string(free_loop)).c_str(), &loop) != 0 ||
        !S_ISBLK(loop.st_mode))
        GTEST_SKIP() << "no free loop device";
    for (const char* node : {"one", "two"})
        if (::mknod((dir / node).c_str(), S_IFBLK | 0600, loop.st_rdev) != 0)
            GTEST_SKIP() << "block devices cannot be made here";
    if (run_program({dir / "one", dir / "out"}).status != 0) GTEST_SKIP() << "the device cannot be read";
    for (const char* out : {"one", "two"}) {
        SCOPED_TRACE(out);
        const run_result r = run_program({dir / "one", dir / out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, same_file);
    }
}

// A named descriptor must be open, and open for its use; otherwise it is an
// open failure before anything is read, and the file it leads to is left as
// it was.
TEST(Program, NamedDescriptorsMustBeOpenForTheirUse) {
    const std::string t = "timeout 10 $Y ";
    expect_scripts({
        // Not open at all.
        {t + "in.txt /dev/stdout >&-", 1, bad_descriptor, "", ""},
        {t + "/dev/null /dev/stdout >&-", 1, bad_descriptor, "", ""},
        {"(printf 1_ff_00_00 > fifo) & " + t + "fifo /dev/stdout >&-", 1, bad_descriptor, "", ""},
        {t + "in.txt /dev/fd/7", 1, bad_descriptor, "", ""},
        {t + "in.txt /proc/self/fd/7", 1, bad_descriptor, "", ""},
        {t + "in.txt /dev/stdin <&-", 1, bad_descriptor, "", ""},
        {t + "/dev/stdin out.txt <&-", 1, bad_descriptor, "out.txt", "-"},
        {t + "/dev/fd/7 out.txt", 1, bad_descriptor, "out.txt", "-"},
        // Open for the other use only.
        {t + "in.txt /dev/stdin < other.txt", 1, bad_descriptor, "other.txt", "OTHER\n"},
        {t + "in.txt /dev/stdout 1< other.txt", 1, bad_descriptor, "other.txt", "OTHER\n"},
        {t + "in.txt /dev/fd/5 5< other.txt", 1, bad_descriptor, "other.txt", "OTHER\n"},
        {t + "/dev/stdout out.txt >> other.txt", 1, bad_descriptor, "out.txt", "-"},
        // Open for both, and for its use.
        {t + "in.txt /dev/fd/5 5<> other.txt", 0, "", "other.txt", "51_5b_f0\n"},
        {t + "/dev/fd/5 out.txt 5<> in.txt", 0, "", "out.txt", "51_5b_f0\n"},
    });
}

// Standard descriptors closed at the start: no file takes their numbers, so
// no message reaches the output, and a run that names none of them works.
TEST(Program, ClosedStandardDescriptorsStayClosed) {
    expect_scripts({
        {"$Y /proc/self/mem out.txt <&- 2>&-", 1, "-", "out.txt", ""},
        {"$Y /proc/self/mem out.txt <&- >&- 2>&-", 1, "-", "out.txt", ""},
        {"$Y in.txt /dev/full <&- >&- 2>&-", 1, "-", "in.txt", "1_ff_00_00\n"},
        {"$Y in.txt out.txt <&- >&- 2>&-", 0, "-", "out.txt", "51_5b_f0\n"},
        {"$Y in.txt out.txt <&- >&-", 0, "", "out.txt", "51_5b_f0\n"},
        {"$Y in.txt /dev/stderr 2>&-", 1, "-", "in.txt", "1_ff_00_00\n"},
        {"$Y in.txt /dev/stdout <&- >&-", 1, bad_descriptor, "in.txt", "1_ff_00_00\n"},
        {"$Y /dev/stdin in.txt <&- >&-", 1, bad_descriptor, "in.txt", "1_ff_00_00\n"},
        {"$Y in.txt >&-", 1, "", "", ""},  // the usage line has nowhere to go
    });
}

// The program with both standard streams on one descriptor that carries two
// directions: the two ends of a socket pair, or a terminal.
struct two_way_run {
    run_result result;
    std::string output;  // what came back through the other end
};

two_way_run run_two_way(int program_end, int other_end, const std::vector<std::string>& operands) {
    run_options options;
    options.stdin_fd = program_end;
    options.stdout_fd = program_end;
    two_way_run r{run_program(operands, options), ""};
    ::close(program_end);
    char buffer[256];
    ssize_t n;
    while ((n = ::read(other_end, buffer, sizeof buffer)) > 0)
        r.output.append(buffer, static_cast<std::size_t>(n));
    ::close(other_end);
    return r;
}

// A socket or a terminal may be read and written at once, under one name or
// two, and its descriptor is closed once.
TEST(Program, ReadsAndWritesOneSocketOrTerminal) {
    const std::string input = "1_ff_00_00\n/c\n0_12_34_56\n";
    const std::string converted = "51_5b_f0\n/c\n12_34_56\n";
    for (const std::vector<std::string>& operands :
         {std::vector<std::string>{"/dev/stdin", "/dev/stdout"}, {"/dev/stdin", "/dev/stdin"},
          {"/dev/stdout", "/dev/stdout"}, {"/dev/fd/0", "/proc/self/fd/1"}}) {
        SCOPED_TRACE(operands[0] + " " + operands[1]);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ASSERT_EQ(::write(pair[0], input.data(), input.size()),
                  static_cast<ssize_t>(input.size()));
        ASSERT_EQ(::shutdown(pair[0], SHUT_WR), 0);
        const two_way_run socket = run_two_way(pair[1], pair[0], operands);
        EXPECT_EQ(socket.result.status, 0);
        EXPECT_EQ(socket.result.err, "");
        EXPECT_EQ(socket.output, converted);

        // A terminal, its echo and its output processing off; the input
        // ends with the end-of-file character at the start of a line.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            if (master >= 0) ::close(master);
            GTEST_SKIP() << "no pseudo-terminal";
        }
        const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        struct termios mode;
        ASSERT_EQ(::tcgetattr(slave, &mode), 0);
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        ASSERT_EQ(::tcsetattr(slave, TCSANOW, &mode), 0);
        const std::string typed = input + static_cast<char>(mode.c_cc[VEOF]);
        ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        const two_way_run terminal = run_two_way(slave, master, operands);
        EXPECT_EQ(terminal.result.status, 0);
        EXPECT_EQ(terminal.result.err, "");
        EXPECT_EQ(terminal.output, converted);
    }
}

TEST(Program, ReportsAFullDevice) {
    temp_dir dir;
    write_file(dir / "in", "1_ff_00_00\n");
    const run_result r = run_program({dir / "in", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "FILE WRITE ERROR!\n: No space left on device\n");
}

TEST(Program, ReportsAReadError) {
    temp_dir dir;
    // Offset 0 of a process's own memory is never mapped: reading it fails with EIO.
    const run_result r = run_program({"/proc/self/mem", dir / "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "FILE READ ERROR!\n: Input/output error\n");
    EXPECT_EQ(read_file(dir / "out"), "");
}

TEST(Program, EndsBySigpipeWhenTheReaderHasGone) {
    temp_dir dir;
    write_file(dir / "in", "1_ff_00_00\n");
    int out_pipe[2];
    ASSERT_EQ(::pipe(out_pipe), 0);
    ::close(out_pipe[0]);
    run_options options;
    options.stdout_fd = out_pipe[1];
    const run_result r = run_program({dir / "in", "/dev/stdout"}, options);
    ::close(out_pipe[1]);
    EXPECT_EQ(r.signal, SIGPIPE);
}

}  // namespace
}  // namespace yuvconv
