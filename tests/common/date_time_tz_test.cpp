/*
 * Checks the zone and date texts and the GUIDs that the integrador code builds. crossTalkZoneText
 * and formatDateTimeTZ get fixed bias pairs. The LocalZone fixture instead points TZ at real
 * zones, so localZoneBias and getDateTimeTZ read their values from the C library. The fixture
 * saves TZ before each test and restores or unsets it afterwards, so a zone set here does not
 * carry into later tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>

#include "common/date_time_tz.h"
#include "common/guid.h"

using integrador::crossTalkZoneText;
using integrador::ZoneBias;

TEST(CrossTalkZoneText, TruncatingRuleOfTheWindowsClients) {
  struct Case {
    int bias, daylightBias;
    const char* text;
  };
  // Each expected text is bias divided by daylightBias, truncated toward zero, with a sign:
  // 180/-60 gives -03, 150/-60 = -2.5 gives -02, and -630/-30 gives +21. A zero daylightBias gives
  // -03 whatever the bias.
  const Case cases[] = {
      {180, -60, "-03"}, {240, -60, "-04"}, {0, -60, "+00"},   {-120, -60, "+02"},
      {150, -60, "-02"},  // truncation toward zero
      {180, 0, "-03"},    {0, 0, "-03"},    {-540, 0, "-03"},  // no daylight time: always -03
      {300, -60, "-05"},  {-60, -60, "+01"}, {-630, -30, "+21"},
  };
  for (const auto& c : cases) EXPECT_EQ(crossTalkZoneText(c.bias, c.daylightBias), c.text) << c.bias << "/" << c.daylightBias;
}

TEST(CrossTalkDateTime, FormatsLocalTimeThenZone) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  // tm_mon counts from zero, so 4 is May, as the expected "2024-05-17" shows.
  t.tm_mon = 4;
  t.tm_mday = 17;
  t.tm_hour = 14;
  t.tm_min = 3;
  t.tm_sec = 9;
  EXPECT_EQ(integrador::formatDateTimeTZ(t, ZoneBias{180, -60}), "2024-05-17T14:03:09-03:00");
  t.tm_hour = 0;
  EXPECT_EQ(integrador::formatDateTimeTZ(t, ZoneBias{-120, -60}), "2024-05-17T00:03:09+02:00");
}

// The zone values read from the local zone, by zone and by date of the year asked about.
class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) savedTz_ = tz;
  }
  void TearDown() override {
    if (hadTz_) setenv("TZ", savedTz_.c_str(), 1);
    else unsetenv("TZ");
    // tzset makes the C library read TZ again; without it the restored zone would not reach later
    // mktime or localtime calls.
    tzset();
  }
  static ZoneBias in(const char* zone, int year) {
    setenv("TZ", zone, 1);
    tzset();
    std::tm mid{};
    mid.tm_year = year - 1900;
    mid.tm_mon = 5;
    mid.tm_mday = 1;
    mid.tm_hour = 12;
    // June 1 at noon, with tm_isdst -1, so mktime itself decides whether daylight time applies in
    // that zone and year.
    mid.tm_isdst = -1;
    return integrador::localZoneBias(std::mktime(&mid));
  }

 private:
  bool hadTz_ = false;
  std::string savedTz_;
};

TEST_F(LocalZone, BiasAndDaylightBiasOfRealZones) {
  struct Case {
    const char* zone;
    int year, bias, daylightBias;
    const char* text;
  };
  // Manaus and UTC have daylightBias 0, so their text is the fixed -03 even though their biases
  // differ.
  const Case cases[] = {
      {"America/Sao_Paulo", 2024, 180, 0, "-03"},   // no daylight time since 2019
      {"America/Sao_Paulo", 2018, 180, -60, "-03"}, // daylight time then: same text
      {"America/Manaus", 2024, 240, 0, "-03"},
      {"America/New_York", 2024, 300, -60, "-05"},
      {"Europe/Berlin", 2024, -60, -60, "+01"},
      {"UTC", 2024, 0, 0, "-03"},
  };
  for (const auto& c : cases) {
    const ZoneBias z = in(c.zone, c.year);
    EXPECT_EQ(z.bias, c.bias) << c.zone << " " << c.year;
    EXPECT_EQ(z.daylightBias, c.daylightBias) << c.zone << " " << c.year;
    EXPECT_EQ(crossTalkZoneText(z.bias, z.daylightBias), c.text) << c.zone;
  }
}

TEST_F(LocalZone, SaoPauloNowEndsInMinusThree) {
  setenv("TZ", "America/Sao_Paulo", 1);
  tzset();
  const std::string text = integrador::getDateTimeTZ();
  // A zero daylightBias always yields -03, so this suffix is expected whatever today's date is.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d-03:00)"))) << text;
}

TEST(GetGUID, RegistryFormAndNewEveryTime) {
  const std::regex form(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string g = integrador::getGUID();
    EXPECT_TRUE(std::regex_match(g, form)) << g;
    seen.insert(g);
  }
  // Any GUID repeated among the 100 would leave the set with fewer than 100 entries.
  EXPECT_EQ(seen.size(), 100u);
}
