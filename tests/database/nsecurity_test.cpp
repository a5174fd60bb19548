// The credential cipher, the credential file and the tool that writes it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "common/base64.h"
#include "common/encoding.h"
#include "database/credential_list.h"
#include "database/nsecurity.h"
#include "support/test_support.h"

using namespace integrador;

namespace {

BlowfishKey hexKey(const char* hex) { return *keyFromHex(hex); }

std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Eric Young's Blowfish CBC vector: the chaining value, then the blocks of
// "7654321 Now is the time for " + four zero bytes. Read with the credential layout, the last
// block carries 0 bytes, so the password is the first 24 characters.
TEST(NSecurity, DecryptsTheStandardBlowfishCbcVector) {
  const BlowfishKey key = hexKey("0123456789ABCDEFF0E1D2C3B4A59687");
  const std::string value = encodeBase64(
      fromHex("FEDCBA9876543210" "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"));
  EXPECT_EQ(decryptPassword(value, key), "7654321 Now is the time ");
}

TEST(NSecurity, RoundTripsEveryLengthAndWindows1252Text) {
  const BlowfishKey key = randomBlowfishKey();
  const BlowfishBlock iv{1, 2, 3, 4, 5, 6, 7, 8};
  for (const std::string& password :
       {std::string(), std::string("kvt8051"), std::string("12345678"), std::string("123456789"),
        std::string("0123456789abcdef"), std::string("Senha-ção€ 'x'")}) {
    const std::string value = encryptPassword(password, key, iv);
    EXPECT_EQ(value.size() % 4, 0u);
    // The chaining value, the full blocks, and a last block that may carry 0 bytes.
    EXPECT_EQ(decodeBase64(value).size(), 16 + 8 * (utf8ToCp1252(password).size() / 8)) << password;
    EXPECT_EQ(decryptPassword(value, key), password) << password;
  }
  // Another initialisation vector, another text, the same password.
  EXPECT_NE(encryptPassword("kvt8051", key, iv), encryptPassword("kvt8051", key, BlowfishBlock{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_THROW(encryptPassword("emoji 😀", key, iv), NSecurityError);
}

TEST(NSecurity, MalformedValuesRaiseThePartsErrors) {
  const BlowfishKey key = randomBlowfishKey();
  const std::string good = encryptPassword("kvt8051", key, BlowfishBlock{});
  struct Case {
    std::string value;
    const char* error;
  } cases[] = {
      {"AAAA AAAAAAAAAAAAAAAAAAA", "Invalid Base64 Character"},  // blank, below "+"
      {"AAAA!AAAAAAAAAAAAAAAAAAA", "Invalid Base64 Character"},
      {"AAAA{AAAAAAAAAAAAAAAAAAA", "Invalid Base64 Character"},  // above "z"
      {good + "\r\n", "Invalid Base64 Character"},
      {"", "Invalid file format"},
      {encodeBase64(std::string(8, 'x')), "Invalid file format"},   // the chaining value alone
      {encodeBase64(std::string(20, 'x')), "Invalid file format"},  // a partial block
  };
  for (const auto& c : cases) {
    try {
      decryptPassword(c.value, key);
      ADD_FAILURE() << "no error for " << c.value;
    } catch (const NSecurityError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.value;
    }
    EXPECT_EQ(tryDecryptPassword(c.value, key), "");
  }
  // Under a wrong key a value never gives back the password (mostly an invalid count).
  EXPECT_NE(tryDecryptPassword(good, randomBlowfishKey()), "kvt8051");
}

TEST(CredentialFile, ToolWritesAListThatDecryptsToEveryPassword) {
  testsupport::TempDir dir;
  const std::string file = dir.path() + "oraSenhas.txt";
  const std::vector<std::string> passwords = {"", "kvt8051", "12345678", "123456789", "0123456789abcdef", "açaí;}="};
  std::string input;
  for (const auto& p : passwords) input += p + "\n";
  testsupport::writeFile(dir.path() + "in.txt", input);
  const std::string command = testsupport::binDir() + "/oracle-credentials " + file + " < " + dir.path() +
                              "in.txt 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const CredentialList list = readCredentialList(file);
  ASSERT_TRUE(list.key.has_value());
  EXPECT_EQ(list.lineCount(), 23u);
  EXPECT_EQ(list.entries[11].first, "DBAUSER.12");
  EXPECT_EQ(list.entries[22].first, "SUPUSER.23");
  for (size_t i = 0; i < passwords.size(); ++i) {
    EXPECT_EQ(list.decrypt(list.value("appuser." + std::to_string(i + 1))), passwords[i]) << i;
  }
  EXPECT_EQ(list.value("APPUSER.7"), "");
  EXPECT_EQ(list.value("APPUSER.-1"), "");

  // More than the list's eleven application entries is refused, the old file kept.
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += "p\n";
  testsupport::writeFile(dir.path() + "in.txt", twelve);
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_EQ(readCredentialList(file).decrypt(readCredentialList(file).value("APPUSER.2")), "kvt8051");
}

TEST(CredentialFile, MissingOrMalformedFilesReadSafely) {
  testsupport::TempDir dir;
  EXPECT_EQ(readCredentialList(dir.path() + "none.txt").lineCount(), 0u);

  const BlowfishKey key = randomBlowfishKey();
  testsupport::writeFile(dir.path() + "bad.txt", "; comment\nKEY=not-hex\ngarbage line\nAPPUSER.1=" +
                                                     encryptPassword("secret1", key, BlowfishBlock{}) +
                                                     "\n\nAPPUSER.2=%%%\n");
  const CredentialList bad = readCredentialList(dir.path() + "bad.txt");
  EXPECT_FALSE(bad.key.has_value());
  EXPECT_EQ(bad.lineCount(), 2u);
  EXPECT_EQ(bad.decrypt(bad.value("APPUSER.1")), "");  // no key: nothing deciphers

  testsupport::writeFile(dir.path() + "ok.txt", "key = " + keyToHex(key) + "\r\nappuser.1 = " +
                                                    encryptPassword("secret1", key, BlowfishBlock{}) +
                                                    "\r\nAPPUSER.2=%%%\r\n");
  const CredentialList ok = readCredentialList(dir.path() + "ok.txt");
  EXPECT_EQ(ok.decrypt(ok.value("APPUSER.1")), "secret1");
  EXPECT_EQ(ok.decrypt(ok.value("APPUSER.2")), "");
}

}  // namespace
