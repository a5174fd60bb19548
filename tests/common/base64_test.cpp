#include <gtest/gtest.h>

#include "common/base64.h"

using integrador::Base64Error;
using integrador::decodeBase64;
using integrador::encodeBase64;

TEST(DecodeBase64, WholeGroupsAndFill) {
  struct Case {
    const char* text;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"TWFuTWE=", "ManMa"},
      {"TWFu/+8A", std::string("Man\xff\xef\x00", 6)},
      // A final group of fewer than four characters is ignored, valid or not.
      {"TWFuTW", "Man"},
      {"TWFuT", "Man"},
      {"TWF", ""},
      {"TWFu!!", "Man"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeBase64(c.text), c.expected) << c.text;
}

TEST(DecodeBase64, RefusesWhatIsNotOneUnbrokenString) {
  // Guessing would write a corrupted document; the caller gets an error instead.
  for (const char* text : {"TW Fu", "TWFu\r\nTWFu", "TW=u", "T===", "TQ==TWFu", "TWF\xC3\xA7"})
    EXPECT_THROW(decodeBase64(text), Base64Error) << text;
}

TEST(DecodeBase64, RoundTripsEveryOctet) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t len : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{254}, size_t{256}})
    EXPECT_EQ(decodeBase64(encodeBase64(all.substr(0, len))), all.substr(0, len)) << len;
}
