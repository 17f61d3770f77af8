#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "text/NumberText.h"

namespace pinwell::text {
namespace {

struct RadixCase {
  std::string_view radix;
  char16_t expected;
};

constexpr RadixCase kRadixCases[] = {
    {".", u'.'},
    {",", u','},
    {"\xd9\xab", u'\u066B'},      // Arabic decimal separator: one unit, two UTF-8 bytes
    {"\xe2\x80\xa4", u'\u2024'},  // one unit, three bytes
    {"", u'.'},
    {",.", u'.'},                // two units
    {"\xf0\x9d\x9f\x8e", u'.'},  // U+1D7CE: one character, but two UTF-16 units
    {"\xd9", u'.'},              // cut short
    {"\xc0\xae", u'.'},          // overlong "."
    {"\xed\xa0\x80", u'.'},      // an encoded surrogate
};

TEST(DecimalSeparatorFromRadixTest, TakesExactlyOneUtf16Unit) {
  for (const RadixCase& c : kRadixCases)
    EXPECT_EQ(DecimalSeparatorFromRadix(c.radix), c.expected)
        << ::testing::PrintToString(std::string(c.radix));
}

// Sets environment variables for one test and puts the old values back
// afterwards.
class FormatSettingsLocaleTest : public ::testing::Test {
 protected:
  void Set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }

  void TearDown() override {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first, it->second->c_str(), 1);
      else
        unsetenv(it->first);
    }
    FormatSettings = TFormatSettings{};
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(FormatSettingsLocaleTest, CLocaleAndMissingLocaleGiveAPoint) {
  for (const char* locale : {"C", "xx_NOWHERE.UTF-8"}) {
    Set("LC_ALL", locale);
    FormatSettings.DecimalSeparator = u'#';
    LoadFormatSettings();
    EXPECT_EQ(FormatSettings.DecimalSeparator, u'.') << locale;
  }
}

// The real thing needs a locale with a decimal comma; one is compiled into a
// scratch directory when the system has localedef and the locale sources,
// which a minimal system may lack.
TEST_F(FormatSettingsLocaleTest, ReadsTheCommaOfAGermanLocale) {
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("pinwell-locale-" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + (directory / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  const bool built = std::system(command.c_str()) == 0;
  if (built) {
    Set("LOCPATH", directory.string());
    Set("LC_ALL", "");
    Set("LC_NUMERIC", "de_DE.UTF-8");
    FormatSettings.DecimalSeparator = u'#';
    LoadFormatSettings();
    EXPECT_EQ(FormatSettings.DecimalSeparator, u',');
  }
  std::filesystem::remove_all(directory);
  if (!built) GTEST_SKIP() << "no localedef or no de_DE locale source on this system";
}

}  // namespace
}  // namespace pinwell::text
