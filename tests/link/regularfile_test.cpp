// Files the panel reads: only regular files are opened for reading, never blocking on a
// FIFO or a device, and a file whose contents it acts on is refused when others may change
// it. Text from a file reaches a terminal with its control characters escaped.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/regularfile.h"
#include "platform/textfile.h"

namespace {

// Gives each test its own new folder, so fixed names such as "file" or "backup.ini" cannot meet
// those of another run.
class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/brevik-regular.XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Sets the mode with chmod after the write, because chmod is not cut by the umask: under 022,
    // a file created with 0620 would end up as 0600. It must also succeed over an existing file,
    // since one test writes the same name again after a round that left it 0444.
    std::string Write(const std::string& name, const std::string& text, mode_t mode)
    {
        const std::string path = dir_ + "/" + name;
        std::string error;
        EXPECT_TRUE(WriteFileReplacing(path, text, &error)) << error;
        ::chmod(path.c_str(), mode);
        return path;
    }

    std::string dir_;
};

// Each kind is refused at once with its name; a FIFO without a writer, opened for a
// blocking read, would hold the caller for ever.
TEST_F(RegularFileTest, RefusesWhatIsNotARegularFileWithoutWaiting)
{
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir_ + "/socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address and the size less one keep the path terminated. bind is what creates the
    // socket's file; no listen is needed for that.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct Case {
        std::string path;
        std::string reason;
    };
    for (const Case& c :
         {Case{fifo, "a FIFO, not a file"}, Case{"/dev/null", "a device, not a file"},
          Case{dir_, "a folder, not a file"}, Case{socketPath, "a socket, not a file"},
          Case{dir_ + "/none", "No such file or directory"}}) {
        std::string error;
        // OpenRegularFile gives the bare reason, while the two readers below put the path and a
        // colon before it. A null info is accepted.
        EXPECT_EQ(OpenRegularFile(c.path, 0, nullptr, &error), -1) << c.path;
        EXPECT_EQ(error, c.reason) << c.path;
        std::string text;
        EXPECT_FALSE(ReadTextFile(c.path, &text, &error)) << c.path;
        EXPECT_EQ(error, c.path + ": " + c.reason);
        EXPECT_FALSE(ReadOwnTextFile(c.path, &text, &error)) << c.path;
        EXPECT_EQ(error, c.path + ": " + c.reason);
    }
    ::close(listener);

    const std::string file = Write("file", "text\n", 0644);
    struct stat info {};
    std::string error;
    // The counterpart to the refusals: a regular file opens, info is filled, and the descriptor
    // handed out is a blocking one, without O_NONBLOCK.
    const int fd = OpenRegularFile(file, 0, &info, &error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
}

// Only its owner, the user running, may change a file the panel acts on.
TEST_F(RegularFileTest, AFileOthersMayWriteIsRefusedWithItsFix)
{
    struct Case {
        mode_t mode;
        // The middle of the message, between two copies of the path: "<path> may be written by ...
        // (chmod go-w <path>)".
        std::string said;  // empty: read
    };
    for (const Case& c :
         {Case{0600, ""}, Case{0644, ""}, Case{0444, ""},
          Case{0620, " may be written by others than its owner: refused (chmod go-w "},
          Case{0602, " may be written by others than its owner: refused (chmod go-w "},
          Case{0666, " may be written by others than its owner: refused (chmod go-w "}}) {
        const std::string path = Write("backup.ini", "contents\n", c.mode);
        std::string text;
        std::string error;
        // ReadTextFile takes the file in all six modes; the rule about other writers is
        // ReadOwnTextFile's alone.
        EXPECT_TRUE(ReadTextFile(path, &text, &error)) << error;
        EXPECT_EQ(ReadOwnTextFile(path, &text, &error), c.said.empty()) << std::oct << c.mode;
        if (!c.said.empty()) {
            EXPECT_EQ(error, path + c.said + path + ")") << std::oct << c.mode;
        }
    }
    // Skips just the ownership part; the mode checks above have already run.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    // Mode 0600 passes the check on other writers, so the refusal below can come from the owner
    // alone. Root could still read the file, so it is no plain permission error either.
    const std::string path = Write("theirs.ini", "contents\n", 0600);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    std::string text;
    std::string error;
    EXPECT_FALSE(ReadOwnTextFile(path, &text, &error));
    EXPECT_NE(error.find(" belongs to another user (uid 65534): refused"), std::string::npos)
        << error;
}

TEST(ShownText, EscapesControlCharactersAndNothingElse)
{
    struct Case {
        std::string raw;
        std::string shown;
    };
    // The length 3 keeps the zero byte, at which a plain literal would end. A backslash is doubled
    // so that a typed "\x1B" cannot be taken for an escaped control byte. The UTF-8 literal is
    // split because a hex escape runs on over hex digits and would swallow the "e" after \x9f.
    for (const Case& c : {Case{"Max_Vel.X", "Max_Vel.X"}, Case{std::string("a\0b", 3), "a\\x00b"},
                          Case{"\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
                          Case{"tab\there\r\n", "tab\\there\\r\\n"}, Case{"del\x7f", "del\\x7F"},
                          Case{"back\\slash", "back\\\\slash"},
                          Case{"Gr\xc3\xb6\xc3\x9f"
                               "e 12,5",
                               "Gr\xc3\xb6\xc3\x9f"
                               "e 12,5"}}) {
        EXPECT_EQ(ShownText(c.raw), c.shown) << c.shown;
    }
}

}  // namespace
