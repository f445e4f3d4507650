/*
 * Checks the two statistics logs, one for surfaces and one for meshes, by calling the engine's
 * logging functions and comparing the files' bytes and the totals kept in memory. The switch set
 * by SetStatsLogging decides whether a call counts and writes at all, so tests turn it on first.
 * Log names are relative, which is why the fixture moves into its own folder. The totals outlive a
 * single call, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "EngineCore.h"
#include "StatsLog.h"
#include "TempFolder.h"

namespace {

// Runs each test in an empty folder of its own and goes back afterwards.
class StatsLogTest : public ::testing::Test {
protected:
    void SetUp() override { ResetStatsState(); }
    void TearDown() override { ResetStatsState(); }
    // Binary mode keeps the "\r\n" line ends as written. A file that cannot be opened also reads
    // as an empty string, so absence has to be tested with exists().
    static std::string Read(const char* name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Must stay declared before inFolder_, whose initializer takes this folder's path; destruction
    // runs the other way round, inFolder_ first.
    TempFolder folder_;
    CurrentFolder inFolder_{folder_.Path()};
};

TEST_F(StatsLogTest, NothingIsWrittenWhileTheSwitchIsOff) {
    EngineCore::ResetStatsLogs();
    EngineObject::LogSurfaceStats(100, 0, "TEX");
    EngineObject::LogMeshStats(100, 0, "INS", "MESH");
    EXPECT_FALSE(std::filesystem::exists("vantsurfstats.log"));
    EXPECT_FALSE(std::filesystem::exists("vantmeshstats.log"));
    EXPECT_EQ(SurfaceStatsTotals().allocated, 0);
}

TEST_F(StatsLogTest, SurfaceLinesCarryRunningTotals) {
    SetStatsLogging(true);
    EngineObject::LogSurfaceStats(1000, 0, "STONE.DDS");
    // The -5 beside a freed amount is logged as 0. The current amount falls to 1000 - 100 = 900
    // while the peak stays at 1000.
    EngineObject::LogSurfaceStats(-5, 100, "STONE.DDS");
    const std::string expected =
        "STONE.DDS                                1000            0         1000         1000            0            "
        "0\r\n"
        "STONE.DDS                                   0          100          900         1000            0            "
        "0\r\n";
    EXPECT_EQ(Read("vantsurfstats.log"), expected);
    EXPECT_EQ(SurfaceStatsTotals().freed, 100);
    EXPECT_EQ(SurfaceStatsTotals().peak, 1000);
}

TEST_F(StatsLogTest, FreeingFirstLowersTheCurrentAmount) {
    SetStatsLogging(true);
    // With nothing allocated before, the current amount goes to 0 - 100 = -100 instead of stopping
    // at zero, and the peak stays 0. A null name is logged as BlankSurface.
    EngineObject::LogSurfaceStats(-5, 100, nullptr);
    EXPECT_EQ(Read("vantsurfstats.log"),
              "BlankSurface                                0          100         -100            0            0       "
              "     0\r\n");
}

TEST_F(StatsLogTest, LongNamesKeepTheirLast32Characters) {
    SetStatsLogging(true);
    // The 8 letters in front are what gets cut. Comparing 33 characters below also covers the
    // space after the 32-wide name column.
    const std::string name = "ABCDEFGH" + std::string(32, 'x');  // 40 characters
    EngineObject::LogSurfaceStats(1, 0, name.c_str());
    EngineObject::LogSurfaceStats(1, 0, "");
    const std::string text = Read("vantsurfstats.log");
    EXPECT_EQ(text.substr(0, 33), std::string(32, 'x') + " ");
    EXPECT_NE(text.find("\r\nBlankSurface "), std::string::npos);
}

TEST_F(StatsLogTest, MeshLinesNameInstanceAndMesh) {
    SetStatsLogging(true);
    EngineObject::LogMeshStats(64, 0, nullptr, nullptr);
    // Totals run across different instances and meshes: 64 - 16 leaves 48, with the peak still 64.
    EngineObject::LogMeshStats(0, 16, "TREE01", "TREE.VXR");
    const std::string text = Read("vantmeshstats.log");
    const std::string first = std::string("VornexIns") + std::string(23, ' ') + " MTSFile" + std::string(25, ' ') +
                              "           64            0           64           64            0            0\r\n";
    EXPECT_EQ(text.substr(0, first.size()), first);
    EXPECT_NE(text.find("TREE01"), std::string::npos);
    EXPECT_NE(text.find("          48           64"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("vantsurfstats.log"));
}

TEST_F(StatsLogTest, ResetEmptiesBothLogsOnlyWhenOn) {
    SetStatsLogging(true);
    EngineObject::LogSurfaceStats(1, 0, "A");
    EngineObject::LogMeshStats(1, 0, "I", "M");
    SetStatsLogging(false);
    // With the switch off a reset must leave existing logs alone.
    EngineCore::ResetStatsLogs();
    EXPECT_FALSE(Read("vantsurfstats.log").empty());
    SetStatsLogging(true);
    EngineCore::ResetStatsLogs();
    EXPECT_TRUE(Read("vantsurfstats.log").empty());
    EXPECT_TRUE(Read("vantmeshstats.log").empty());
    EngineCore::CloseStatsLogs();
}

TEST_F(StatsLogTest, AnUnwritableLogIsSkipped) {
    SetStatsLogging(true);
    std::filesystem::create_directory("vantsurfstats.log");  // a folder in the way
    EngineObject::LogSurfaceStats(10, 0, "A");
    EngineCore::ResetStatsLogs();
    // The amount is still counted although its line could not be written.
    EXPECT_EQ(SurfaceStatsTotals().allocated, 10);
}

}  // namespace
