/*
 * Tests Localizer on real files in a temporary folder. Store names resolve inside that folder, and
 * log and debug lines are gathered into strings for comparison. The tests cover lookup and
 * one-time appending, escaping of appended values, keys that are not identifiers, and read-only,
 * unwritable and pipe paths. They also cover the files that disable the localiser and the default
 * log sink.
 */
#include "corvane/localizer/localizer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "corvane/config_parser/config_parser.h"
#include "corvane/diag/debug_output.h"
#include "corvane/localizer/localizer_services.h"
#include "corvane/log/async_log_file.h"
#include "platform/testing/special_files.h"
#include "platform/testing/temp_dir.h"

namespace {

using Velmora::Common::Localizer;
using Velmora::Common::LocalizerServices;

// Stores live in `folder`; the log and the debug output are collected.
std::string folder;
// These are globals because the services and the debug sink are plain function pointers, so the
// lambdas that fill them cannot capture.
std::string logText;
std::string debugText;

class LocalizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = dir_.path();
    logText.clear();
    debugText.clear();
    // The previous services are kept so that TearDown restores them for the next test.
    previous_ = Velmora::Common::setLocalizerServices(
        {[](const std::string& name) { return folder + "/" + name; }, [](const char* t) { logText += t; }});
    // fail hands the debug output a line without a line feed, so the sink adds one, and the
    // expected debug text ends in "\n".
    previousSink_ = Velmora::Common::setDebugOutputSink([](const char* t) {
      debugText += t;
      debugText += '\n';
    });
    // blank, full stop, double quote and backslash get names
    write("Simbols", "_ = 32;\r\ndot = 46;\r\nq = 34;\r\nbs = '\\\\';\r\n");
  }
  void TearDown() override {
    Velmora::Common::setLocalizerServices(previous_);
    Velmora::Common::setDebugOutputSink(previousSink_);
  }

  std::string path(const std::string& name) const { return dir_.file(name); }
  void write(const std::string& name, const std::string& text) const {
    // The stream is a temporary, closed at the end of the statement, and binary keeps "\r\n" as
    // written.
    std::ofstream(path(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool parses(const std::string& name) const {
    ConfigParser p;
    return p.parse(path(name));
  }

  platform::testing::TempDir dir_;
  LocalizerServices previous_;
  Velmora::Common::DebugOutputSink previousSink_ = nullptr;
};

// The symbols from SetUp turn "Good night." into the key Good_nightdot: the blank becomes "_" and
// the full stop becomes "dot".
TEST_F(LocalizerTest, TranslatesAndAppendsAMissingTextOnce) {
  const std::string original = "// translations\r\nHello_world = \"Bonjour le monde\";\r\n";
  write("Texts", original);
  Localizer loc("Texts");
  ASSERT_TRUE(loc.isEnabled());
  EXPECT_EQ(loc.getFileName(), path("Texts"));
  EXPECT_EQ(loc.get("Hello world"), "Bonjour le monde");
  EXPECT_EQ(loc.get(""), "");
  EXPECT_EQ(read("Texts"), original);
  EXPECT_EQ(logText, "");

  EXPECT_EQ(loc.get("Good night."), "Good night.");
  // Each insertion starts with "\r\n" and ends with ';', with no line feed after it.
  const std::string once = original + "\r\n/*INSERTED*/ Good_nightdot = \"Good night.\";";
  EXPECT_EQ(read("Texts"), once);
  EXPECT_EQ(logText, "Error: Missed description for Good_nightdot in the " + path("Texts") + "\n");
  EXPECT_EQ(debugText, "Missed description for Good_nightdot in the " + path("Texts") + "\n");

  logText.clear();
  // get stored the missed text in strings_, so this lookup hits the map, leaving the file and the
  // log unchanged.
  EXPECT_EQ(loc.get("Good night."), "Good night.");
  EXPECT_EQ(read("Texts"), once);
  EXPECT_EQ(logText, "");

  // The file still parses, and a new localiser knows the inserted text.
  EXPECT_TRUE(parses("Texts"));
  // The new localiser parses the inserted line, so both texts are found and nothing is logged.
  Localizer again("Texts");
  EXPECT_TRUE(again.isEnabled());
  EXPECT_EQ(again.get("Good night."), "Good night.");
  EXPECT_EQ(again.get("Hello world"), "Bonjour le monde");
  EXPECT_EQ(logText, "");
}

TEST_F(LocalizerTest, ValuesAreEscapedAndBadKeysSkipped) {
  Localizer loc("Texts");  // no file yet: made at the first insertion
  ASSERT_TRUE(loc.isEnabled());
  // The tab and the question mark have no symbol name, so this key keeps them and is not an
  // identifier.
  const std::string quoted = "Say \"hi\\\" now\t?";  // the tab and the question mark have no name
  const std::string tricky = "Say \"hi\\\" now.";
  EXPECT_EQ(loc.get(tricky), tricky);
  // The key traces as Say, "_" for the blank, "q" for the quote, hi, "bs" for the backslash, "q",
  // "_", now, "dot". In the value, each quote and backslash is escaped with a backslash.
  EXPECT_EQ(read("Texts"), "\r\n/*INSERTED*/ Say_qhibsq_nowdot = \"Say \\\"hi\\\\\\\" now.\";");

  // Keys that are not names: answered as they are, reported, never written.
  for (const std::string& text : {std::string("50%"), std::string("2nd"), quoted, std::string("a\nb")}) {
    SCOPED_TRACE(text);
    logText.clear();
    EXPECT_EQ(loc.get(text), text);
    EXPECT_NE(logText.find("Error: Failed to insert " + text + " in the " + path("Texts") + "\n"), std::string::npos);
    logText.clear();
    // get stores the text in strings_ even when the insertion failed, so the second lookup reports
    // nothing.
    EXPECT_EQ(loc.get(text), text);  // remembered: no second report
    EXPECT_EQ(logText, "");
  }
  EXPECT_EQ(loc.get("true"), "true");  // a name, though also a value
  EXPECT_TRUE(parses("Texts"));
  Localizer again("Texts");
  ASSERT_TRUE(again.isEnabled());
  logText.clear();
  EXPECT_EQ(again.get(tricky), tricky);
  EXPECT_EQ(again.get("true"), "true");
  EXPECT_EQ(logText, "");
}

TEST_F(LocalizerTest, ReadOnlyFileIsStillExtended) {
  write("Texts", "a = \"b\";");
  namespace fs = std::filesystem;
  fs::permissions(path("Texts"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Localizer loc("Texts");
  EXPECT_EQ(loc.get("c"), "c");
  EXPECT_EQ(read("Texts"), "a = \"b\";\r\n/*INSERTED*/ c = \"c\";");
  // The test expects the file that replaced the read-only one to be writable by its owner.
  EXPECT_NE(fs::status(path("Texts")).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(LocalizerTest, FileThatCannotBeWritten) {
  // The texts path points into a folder that does not exist, so readFile answers Missing, loading
  // succeeds, and only writing the replacement fails.
  Velmora::Common::setLocalizerServices(
      {[](const std::string& name) { return name == "Simbols" ? folder + "/Simbols" : folder + "/none/" + name; },
       [](const char* t) { logText += t; }});
  Localizer loc("Texts");
  ASSERT_TRUE(loc.isEnabled());
  EXPECT_EQ(loc.get("x"), "x");
  const std::string file = folder + "/none/Texts";
  EXPECT_EQ(logText, "Error: Missed description for x in the " + file + "\nError: Failed to insert x in the " +
                         file + "\n");
}

TEST_F(LocalizerTest, PipeInPlaceOfTheFileIsNeitherWaitedOnNorReplaced) {
  // The pipe exists, so readFile answers Failed. loadStrings leaves the localiser enabled, and
  // insert refuses to replace the pipe.
  ASSERT_TRUE(platform::testing::makeFifo(path("Texts")));
  Localizer loc("Texts");  // no writer at the other end: opening the pipe would wait for ever
  ASSERT_TRUE(loc.isEnabled());
  EXPECT_EQ(loc.get("x"), "x");
  EXPECT_EQ(logText, "Error: Missed description for x in the " + path("Texts") + "\nError: Failed to insert x in the " +
                         path("Texts") + "\n");
  EXPECT_EQ(std::filesystem::status(path("Texts")).type(), std::filesystem::file_type::fifo);
}

TEST_F(LocalizerTest, BadFilesDisableIt) {
  struct Case {
    const char* name;
    const char* simbols;  // null: no file
    const char* texts;    // null: no file
    const char* log;      // %s: the file's path
    bool enabled;
  };
  // Every case except "no texts file" and "symbol codes as bytes" must log one error and leave the
  // localiser disabled.
  const Case cases[] = {
      {"no symbols file", nullptr, "a = \"b\";", "Error: Couldn't parse %Simbols\n", false},
      {"symbols do not parse", "x = ;", "a = \"b\";", "Error: Couldn't parse %Simbols\n", false},
      {"a symbol without a code", "x = \"y\";", "a = \"b\";", "Error: Couldn't get simbols in the %Simbols\n", false},
      {"a symbols block", "x { y = 1; }", "a = \"b\";", "Error: Couldn't get simbols in the %Simbols\n", false},
      {"texts do not parse", "_ = 32;", "a = \"b\"", "Error: Couldn't parse %Texts\n", false},
      {"texts empty", "_ = 32;", "", "Error: Couldn't parse %Texts\n", false},
      {"a text not a string", "_ = 32;", "a = 5;", "Error: Couldn't get string in the %Texts\n", false},
      {"no texts file", "_ = 32;", nullptr, "", true},
      {"symbol codes as bytes", "A = -64;", "a = \"b\";", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The files are removed before each case; remove returns false without throwing when a file is
    // absent.
    std::filesystem::remove(path("Simbols"));
    std::filesystem::remove(path("Texts"));
    if (c.simbols != nullptr) write("Simbols", c.simbols);
    if (c.texts != nullptr) write("Texts", c.texts);
    logText.clear();
    Localizer loc("Texts");
    EXPECT_EQ(loc.isEnabled(), c.enabled);
    std::string expected = c.log;
    // The first '%' becomes the folder and a slash, so "%Simbols" becomes the symbols file's path.
    size_t at = expected.find('%');
    if (at != std::string::npos) expected.replace(at, 1, folder + "/");
    EXPECT_EQ(logText, expected);
    if (!c.enabled) {
      // A disabled localiser answers every text as it is and leaves the file alone.
      logText.clear();
      EXPECT_EQ(loc.get("z"), "z");
      EXPECT_EQ(logText, "");
      // A disabled localiser never makes the texts file, and leaves an existing one byte for byte
      // as written.
      EXPECT_EQ(std::filesystem::exists(path("Texts")), c.texts != nullptr);
      if (c.texts != nullptr) {
        EXPECT_EQ(read("Texts"), c.texts);
      }
    }
  }
  // 0xC0 became "A": a text of that byte is the key "A".
  write("Simbols", "A = -64;");
  write("Texts", "A = \"yes\";");
  Localizer loc("Texts");
  // The single byte converts to the key "A", which the texts file maps to "yes".
  EXPECT_EQ(loc.get("\xC0"), "yes");
}

TEST(LocalizerServices, DefaultLogSinkQueuesOnTheGlobalLog) {
  platform::testing::TempDir dir;
  std::filesystem::path old = std::filesystem::current_path();
  // AsyncLogFile puts its file in the current directory, so the test moves into the temporary
  // folder first.
  std::filesystem::current_path(dir.path());
  LocalizerServices services = Velmora::Common::localizerServices();
  ASSERT_EQ(services.log, &Velmora::Common::globalLogSink);
  // globalLog is null here, so this line is dropped and never reaches the file.
  services.log("Error: dropped without a log\n");
  {
    Velmora::Common::AsyncLogFile log("localizer.log");
    Velmora::Common::globalLog = &log;
    // The line is queued before start; start then opens the file, and finish drains the queue once
    // more before closing.
    services.log("Error: Missed description for x\n");
    Velmora::Common::globalLog = nullptr;
    ASSERT_TRUE(log.start());
    ASSERT_TRUE(log.finish());
  }
  std::ifstream in(dir.file("localizer.log"), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The sink's line already ends in "\n", and onTime adds "\r\n" after every text.
  EXPECT_EQ(text, "Error: Missed description for x\n\r\n");
  std::filesystem::current_path(old);
}

}  // namespace
