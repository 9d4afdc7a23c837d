/*
 * Tests UserDefaults, a typed key-value store kept in a conf file at a given path. Values are
 * written with setters, saved with sync and read back by opening the file again, and every getter
 * returns an empty optional for a missing key, a value of another type or a hand-edited value that
 * does not parse. The fixture gives each test its own temporary folder, numbered file names and
 * writeFile for putting hand-written text in a file. Further tests run on a file system with no
 * room left, where sync fails and a handler is told once, and check where standard() keeps its
 * file.
 */
#include "platform/UserDefaults.h"

#include "support/FullFileSystem.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <vector>

using namespace quillaro;
using quillaro::testing::FullFileSystem;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Example: path(3) names "defaults3.conf" in the temporary folder, and path() names
    // "defaults0.conf".
    QString path(int n = 0) const { return dir.filePath(QString("defaults%1.conf").arg(n)); }

    // Writes a store's file by hand, as an outside edit would.
    void writeFile(const QString& file, const QByteArray& text)
    {
        // The QFile is closed when the helper returns, so the text is on disk before a store opens
        // the file.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

TEST_F(UserDefaultsTest, ValuesRoundTripThroughTheFile)
{
    // Includes a NUL byte, 0xff, a newline and a quote, bytes a text conf file cannot hold
    // unescaped.
    const std::vector<std::uint8_t> bytes{0x7b, 0x00, 0xff, '\n', '"', 0x7d};
    {
        UserDefaults d(path());
        d.setBool("isCenterFollowEnabled", true);
        d.setBool("NSQuitAlwaysKeepsWindows", false);
        d.setDouble("rhythmPreviewVolume", 0.85);
        d.setDouble("tiny", 1e-300);
        d.setInt("count", -42);
        // Non-ASCII text, a comma, quotes and an equals sign must all survive the file format.
        d.setString("lastOpenedProjectPath", "/home/u/曲, \"draft\" = 1.qlr");
        d.setString("empty", "");
        d.setData("Quillaro_SavedMelodyPatterns", bytes);
        d.setData("jsonText", std::string_view("[{\"name\":\"基本\"}]"));
        d.setStringList("recentProjects", {"/a/b.qlr", "/c, d/e.qlr", "ギター.qlr"});
        d.setStringList("one", {"only"});
        d.setStringList("none", {});
        // The inner scope closes this store before a second one reads the file fresh.
        d.sync();
    }
    UserDefaults d(path());
    EXPECT_EQ(d.boolValue("isCenterFollowEnabled"), true);
    EXPECT_EQ(d.boolValue("NSQuitAlwaysKeepsWindows"), false);
    EXPECT_EQ(d.doubleValue("rhythmPreviewVolume"), 0.85);
    EXPECT_EQ(d.doubleValue("tiny"), 1e-300);
    EXPECT_EQ(d.intValue("count"), -42);
    EXPECT_EQ(d.stringValue("lastOpenedProjectPath"), "/home/u/曲, \"draft\" = 1.qlr");
    EXPECT_EQ(d.stringValue("empty"), "");
    EXPECT_EQ(d.dataValue("Quillaro_SavedMelodyPatterns"), bytes);
    const std::string json = "[{\"name\":\"基本\"}]";
    EXPECT_EQ(d.dataValue("jsonText"), std::vector<std::uint8_t>(json.begin(), json.end()));
    EXPECT_EQ(d.stringListValue("recentProjects"),
              (std::vector<std::string>{"/a/b.qlr", "/c, d/e.qlr", "ギター.qlr"}));
    EXPECT_EQ(d.stringListValue("one"), (std::vector<std::string>{"only"}));
    EXPECT_EQ(d.stringListValue("none"), std::vector<std::string>{});
}

TEST_F(UserDefaultsTest, MissingAndRemovedKeysReadAsNothing)
{
    UserDefaults d(path());
    EXPECT_FALSE(d.boolValue("absent"));
    EXPECT_FALSE(d.doubleValue("absent"));
    EXPECT_FALSE(d.intValue("absent"));
    // Each getter returns an optional, so EXPECT_FALSE checks for the empty one.
    EXPECT_FALSE(d.stringValue("absent"));
    EXPECT_FALSE(d.dataValue("absent"));
    EXPECT_FALSE(d.stringListValue("absent"));
    EXPECT_FALSE(d.contains("absent"));

    d.setInt("a", 1);
    d.setInt("b", 2);
    EXPECT_TRUE(d.contains("a"));
    d.remove("a");
    // An empty key must not remove anything, as the check on b shows.
    d.remove(""); // never "everything"
    EXPECT_FALSE(d.intValue("a"));
    EXPECT_EQ(d.intValue("b"), 2);
    d.sync();
    // Each temporary store reopens the file, so these checks see only what sync wrote.
    EXPECT_EQ(UserDefaults(path()).intValue("b"), 2);
    EXPECT_FALSE(UserDefaults(path()).contains("a"));
}

struct EditedValue {
    const char* line;          // as found in the file
    std::optional<bool> asBool;
    std::optional<double> asDouble;
    std::optional<int> asInt;
};

TEST_F(UserDefaultsTest, HandEditedValuesAreValidated)
{
    // Reading the table: "1" and "0" count as bools, ints and doubles; "3.0" is a whole number and
    // reads as int 3, while "0.5" does not; 99999999999 is too large for int but fine as a double;
    // −2147483648 is the smallest int; nan, inf, 1e400, an empty value and "@ByteArray(abc)" read
    // as nothing.
    const std::vector<EditedValue> cases = {
        {"v=true", true, std::nullopt, std::nullopt},
        {"v=FALSE", false, std::nullopt, std::nullopt},
        {"v=1", true, 1.0, 1},
        {"v=0", false, 0.0, 0},
        {"v=maybe", std::nullopt, std::nullopt, std::nullopt},
        {"v=0.5", std::nullopt, 0.5, std::nullopt},
        {"v=3.0", std::nullopt, 3.0, 3},
        {"v=nan", std::nullopt, std::nullopt, std::nullopt},
        {"v=inf", std::nullopt, std::nullopt, std::nullopt},
        {"v=1e400", std::nullopt, std::nullopt, std::nullopt},
        {"v=99999999999", std::nullopt, 99999999999.0, std::nullopt},
        {"v=-2147483648", std::nullopt, -2147483648.0, std::numeric_limits<int>::min()},
        {"v=", std::nullopt, std::nullopt, std::nullopt},
        {"v=@ByteArray(abc)", std::nullopt, std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A file per case: QSettings caches what it read of a file.
        const QString file = path(++n);
        // Each case is a one-key file under a General section, as written by hand.
        writeFile(file, QByteArray("[General]\n") + c.line + "\n");
        UserDefaults d(file);
        EXPECT_EQ(d.boolValue("v"), c.asBool);
        EXPECT_EQ(d.doubleValue("v"), c.asDouble);
        EXPECT_EQ(d.intValue("v"), c.asInt);
    }
}

TEST_F(UserDefaultsTest, WrongTypesReadAsNothing)
{
    UserDefaults d(path());
    d.setString("text", "hello");
    d.setData("bytes", std::string_view("raw"));
    d.setBool("flag", true);
    // Types do not convert: a string is not data, and data is not a string or list.
    EXPECT_FALSE(d.dataValue("text"));
    EXPECT_FALSE(d.doubleValue("text"));
    EXPECT_FALSE(d.stringValue("bytes"));
    EXPECT_FALSE(d.stringListValue("bytes"));
    // A stored bool is neither an int nor a double.
    EXPECT_FALSE(d.intValue("flag"));
    EXPECT_FALSE(d.doubleValue("flag"));
    d.setDouble("nan", std::nan(""));
    // A NaN can be set but reads back as nothing.
    EXPECT_FALSE(d.doubleValue("nan"));
}

// No room for the store's file: every sync says so, and the handler hears of
// the failure once.
class UserDefaultsFullDiskTest : public ::testing::TestWithParam<FullFileSystem::Kind> {};

TEST_P(UserDefaultsFullDiskTest, SyncFailsAndTheHandlerIsToldOnce)
{
    // GetParam picks how the disk is made full, either a filled tmpfs or a file size limit.
    FullFileSystem disk(GetParam());
    if (!disk.ready())
        GTEST_SKIP() << "no file system can be filled here";
    UserDefaults d(disk.filePath("Quillaro.conf"));
    std::vector<QString> told;
    d.setWriteFailureHandler([&](const QString& file) { told.push_back(file); });
    d.setString("lastOpenedProjectPath", "/a/b.qlr");
    // The first sync must succeed, so the failures below come from the full disk only.
    ASSERT_TRUE(d.sync());
    ASSERT_TRUE(disk.fill());

    // An 8000-character value cannot fit once the disk is full.
    d.setString("lastOpenedProjectPath", std::string(8000, 'x'));
    EXPECT_FALSE(d.sync());
    d.setBool("autosaveHoldsUnsavedChanges", true);
    d.remove("lastOpenedProjectPath");
    // A second failing sync after more changes still reports failure.
    EXPECT_FALSE(d.sync());
    // The handler is called only once for the two failures, with the store's file path.
    EXPECT_EQ(told, std::vector<QString>{disk.filePath("Quillaro.conf")});
}

INSTANTIATE_TEST_SUITE_P(Kinds, UserDefaultsFullDiskTest,
                         ::testing::Values(FullFileSystem::Kind::tmpfs, FullFileSystem::Kind::fileSizeLimit),
                         [](const ::testing::TestParamInfo<FullFileSystem::Kind>& info) {
                             // Gives the two instances readable names in the test output.
                             return info.param == FullFileSystem::Kind::tmpfs ? "FullTmpfs" : "FileSizeLimit";
                         });

TEST(UserDefaultsStandard, LivesInTheQuillaroConfigFolder)
{
    // Test mode keeps this away from the real home.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // standard() is the store without an explicit path, and its file must lie in a config
    // subfolder under the test-mode location.
    const QString file = UserDefaults::standard().fileName();
    EXPECT_TRUE(file.startsWith(config + "/Quillaro/")) << file.toStdString();
    EXPECT_TRUE(file.contains("/.qttest/")) << file.toStdString();
}

} // namespace
