#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "TempFolder.h"
#include "WinPath.h"

namespace {

std::string Resolved(const std::string& name) {
    std::string out;
    return vxfs::Resolve(name.c_str(), out) ? out : "(none)";
}

}  // namespace

// Names in any case and with either separator find the real entry; with a
// folder memo on the thread the answers are the same, and a remembered folder
// that went away, or an exact match that appeared, is noticed.
TEST(Resolve, AnyCaseWithAndWithoutAFolderMemo) {
    TempFolder dir;
    dir.WriteFile("Data/Maps/Rock.bmp", "r");
    dir.WriteFile("Data/sub/x.txt", "x");
    const std::string base = dir.Path();
    const struct {
        std::string name;
        std::string found;
    } cases[] = {
        {"/Data/Maps/Rock.bmp", "/Data/Maps/Rock.bmp"},
        {"\\DATA\\MAPS\\ROCK.BMP", "/Data/Maps/Rock.bmp"},
        {"/data//maps/./rock.bmp", "/Data/Maps/./Rock.bmp"},
        {"/Data/sub/../Maps/Rock.bmp", "/Data/sub/../Maps/Rock.bmp"},
        {"/DATA/SUB/../MAPS/ROCK.BMP", "/Data/sub/../Maps/Rock.bmp"},
        {"/DATA/MAPS/", "/Data/Maps"},
        {"/DATA/MAPS/NONE.BMP", "(none)"},
        {"/NONE/ROCK.BMP", "(none)"},
    };
    for (int memo = 0; memo < 2; ++memo) {
        std::optional<vxfs::FolderMemo> folders;
        if (memo) folders.emplace();
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& c : cases) {
                const std::string want = c.found == "(none)" ? c.found : base + c.found;
                EXPECT_EQ(Resolved(base + c.name), want) << c.name << (memo ? " with a memo" : "");
            }
        }
    }

    vxfs::FolderMemo folders;
    EXPECT_EQ(Resolved(base + "/DATA/MAPS/ROCK.BMP"), base + "/Data/Maps/Rock.bmp");
    std::filesystem::rename(dir / "Data/Maps", dir / "Data/maps");
    EXPECT_EQ(Resolved(base + "/DATA/MAPS/ROCK.BMP"), base + "/Data/maps/Rock.bmp");
    dir.WriteFile("Data/MAPS/ROCK.BMP", "exact");
    EXPECT_EQ(Resolved(base + "/DATA/MAPS/ROCK.BMP"), base + "/Data/MAPS/ROCK.BMP");
    std::string created;
    ASSERT_TRUE(vxfs::ResolveForCreate((base + "/DATA/MAPS/NEW.BMP").c_str(), created));
    EXPECT_EQ(created, base + "/Data/MAPS/NEW.BMP");
}
