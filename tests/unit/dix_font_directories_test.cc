// What the server lets the font library read of a font folder: the kind of
// a file, links followed (a FIFO, a device, a socket, a dangling link and a
// folder are not regular files; a link to a regular file is), the refusal of a folder whose fonts.dir
// or fonts.alias is not a regular file, and the fonts a folder keeps when
// its fonts.dir names a file that is not regular.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/font_directories.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

enum class Made { Nothing, Plain, Fifo, Socket, DanglingLink, LinkToPlain, Folder, DeviceLink };

class FontFolders : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qz-fontfolders-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        for (FontPathElement& fpe : elements_) ForgetFontPathElement(&fpe);
        const std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string Folder(const std::string& name) {
        const std::string path = root_ + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0);
        return path;
    }

    // Makes path as the kind asks; a socket stays bound until the test ends.
    void Make(const std::string& path, Made kind, const char* text = "0\n") {
        switch (kind) {
        case Made::Nothing: break;
        case Made::Plain: {
            FILE* f = std::fopen(path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(text, f);
            std::fclose(f);
            break;
        }
        case Made::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
        case Made::Socket: {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(fd, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(path.size(), sizeof address.sun_path);
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            sockets_.push_back(fd);
            break;
        }
        case Made::DanglingLink: ASSERT_EQ(symlink((path + ".missing").c_str(), path.c_str()), 0); break;
        case Made::LinkToPlain:
            Make(path + ".target", Made::Plain, text);
            ASSERT_EQ(symlink((path + ".target").c_str(), path.c_str()), 0);
            break;
        case Made::Folder: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
        case Made::DeviceLink: ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); break;
        }
    }

    // An element naming the folder (with an attribute, as the default path
    // has), kept until the test ends.
    FontPathElement* Element(const std::string& folder) {
        names_.push_back(folder + ":unscaled");
        FontPathElement fpe{};
        fpe.name = names_.back().data();
        fpe.name_length = static_cast<int>(names_.back().size());
        fpe.refcount = 1;
        elements_.push_back(fpe);
        return &elements_.back();
    }

    std::string root_;
    std::vector<int> sockets_;
    // Deques: the elements and their names keep their addresses.
    std::deque<std::string> names_;
    std::deque<FontPathElement> elements_;

public:
    ~FontFolders() override {
        for (int fd : sockets_) close(fd);
    }
};

TEST_F(FontFolders, OnlyRegularFilesCountAsRegular) {
    struct Case {
        const char* name;
        Made made;
        FontFileKind kind;
    };
    const Case cases[] = {
        {"plain file", Made::Plain, FontFileKind::Regular},
        {"absent", Made::Nothing, FontFileKind::Absent},
        {"FIFO", Made::Fifo, FontFileKind::Other},
        {"socket", Made::Socket, FontFileKind::Other},
        {"dangling link", Made::DanglingLink, FontFileKind::Other},
        {"link to a plain file", Made::LinkToPlain, FontFileKind::Regular},
        {"folder", Made::Folder, FontFileKind::Other},
        {"link to a device", Made::DeviceLink, FontFileKind::Other},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root_ + "/file" + std::to_string(n++);
        Make(path, c.made);
        EXPECT_EQ(KindOfFontFile(path.c_str()), c.kind);
    }
    EXPECT_EQ(KindOfFontFile("/dev/null"), FontFileKind::Other) << "a device";
}

TEST_F(FontFolders, AFolderWhoseDirOrAliasFileIsNotRegularIsRefused) {
    struct Case {
        const char* name;
        Made dir;
        Made alias;
        bool accepted;
    };
    const Case cases[] = {
        {"plain files", Made::Plain, Made::Plain, true},
        {"no files at all", Made::Nothing, Made::Nothing, true},
        {"fonts.dir a FIFO", Made::Fifo, Made::Plain, false},
        {"fonts.alias a FIFO", Made::Plain, Made::Fifo, false},
        {"fonts.dir a socket", Made::Socket, Made::Nothing, false},
        {"fonts.dir a link to a device", Made::DeviceLink, Made::Nothing, false},
        {"fonts.alias a dangling link", Made::Plain, Made::DanglingLink, false},
        {"fonts.alias a link to a plain file", Made::Plain, Made::LinkToPlain, true},
        {"fonts.dir a folder", Made::Folder, Made::Plain, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Folder("folder" + std::to_string(n++));
        Make(folder + "/fonts.dir", c.dir);
        Make(folder + "/fonts.alias", c.alias);
        EXPECT_EQ(CheckFontPathElement(Element(folder)), c.accepted);
    }
    names_.push_back("catalogue:" + root_);
    FontPathElement catalogue{};
    catalogue.name = names_.back().data();
    catalogue.name_length = static_cast<int>(names_.back().size());
    EXPECT_FALSE(CheckFontPathElement(&catalogue)) << "a catalogue element";
}

TEST_F(FontFolders, AFolderNamingAFileThatIsNotRegularOpensOnlyItsRegularFontsByExactName) {
    const std::string folder = Folder("fonts");
    Make(folder + "/fifo.pcf", Made::Fifo);
    Make(folder + "/good.pcf", Made::Plain, "font");
    Make(folder + "/twin.pcf", Made::Plain, "font");
    Make(folder + "/fonts.dir", Made::Plain,
         "4\nfifo.pcf -qz-fifo-medium-r-normal--13-120-75-75-c-60-iso8859-1\n"
         "good.pcf   -qz-good-medium-r-normal--13-120-75-75-c-60-iso8859-1  \r\n"
         "twin.pcf -qz-twin-medium-r-normal--13-120-75-75-c-60-iso8859-1\n"
         "fifo.pcf -QZ-TWIN-medium-r-normal--13-120-75-75-c-60-iso8859-1\n");
    FontPathElement* fpe = Element(folder);
    ASSERT_TRUE(CheckFontPathElement(fpe));
    struct Case {
        const char* name;
        bool mayOpen;
    };
    const Case cases[] = {
        {"-qz-good-medium-r-normal--13-120-75-75-c-60-iso8859-1", true},
        {"-QZ-Good-Medium-R-Normal--13-120-75-75-C-60-ISO8859-1", true},
        {"-qz-fifo-medium-r-normal--13-120-75-75-c-60-iso8859-1", false},
        {"-qz-twin-medium-r-normal--13-120-75-75-c-60-iso8859-1", false},  // also named by the FIFO
        {"-qz-good-*", false},
        {"-qz-good-medium-r-normal--13-120-75-75-c-60-iso8859-?", false},
        {"-qz-good-medium-r-normal--26-240-75-75-c-120-iso8859-1", false},  // a scaled size
        {"fixed", false},                                                   // an alias, or a name of another folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FontElementMayOpen(fpe, c.name, static_cast<int>(std::strlen(c.name))), c.mayOpen);
    }

    // A folder of regular files only is asked for any name.
    const std::string plain = Folder("plain");
    Make(plain + "/good.pcf", Made::Plain, "font");
    Make(plain + "/fonts.dir", Made::Plain, "1\ngood.pcf -qz-good-medium-r-normal--13-120-75-75-c-60-iso8859-1\n");
    FontPathElement* open = Element(plain);
    ASSERT_TRUE(CheckFontPathElement(open));
    EXPECT_TRUE(FontElementMayOpen(open, "fixed", 5));
    EXPECT_TRUE(FontElementMayOpen(open, "-qz-*", 5));

    // Once the FIFO is gone, a new look at the folder lifts the restriction;
    // a refused look keeps what was recorded.
    ASSERT_EQ(unlink((folder + "/fifo.pcf").c_str()), 0);
    Make(folder + "/fifo.pcf", Made::Plain, "font");
    ASSERT_TRUE(CheckFontPathElement(fpe));
    EXPECT_TRUE(FontElementMayOpen(fpe, "-qz-*", 5));
    ASSERT_EQ(unlink((plain + "/good.pcf").c_str()), 0);
    Make(plain + "/good.pcf", Made::Fifo);
    Make(plain + "/fonts.alias", Made::Fifo);
    EXPECT_FALSE(CheckFontPathElement(open));
    EXPECT_TRUE(FontElementMayOpen(open, "fixed", 5));
}

}  // namespace
