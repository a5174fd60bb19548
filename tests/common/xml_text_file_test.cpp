#include <gtest/gtest.h>

#include "common/xml_dom.h"
#include "common/xml_text_file.h"

using namespace integrador;

TEST(DeclaredXmlEncoding, FromTheDeclarationOnly) {
  EXPECT_EQ(declaredXmlEncoding("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"), "UTF-8");
  EXPECT_EQ(declaredXmlEncoding("\xEF\xBB\xBF <?xml version='1.0' encoding = 'ISO-8859-1' ?><a/>"), "ISO-8859-1");
  EXPECT_EQ(declaredXmlEncoding("<?xml version=\"1.0\"?><a encoding=\"x\"/>"), "");
  EXPECT_EQ(declaredXmlEncoding("<a/>"), "");
  EXPECT_EQ(declaredXmlEncoding(""), "");
}

TEST(EncodeXmlText, ReadsBackAsTheSameCharacters) {
  const std::string body = "<a>Pão de Açúcar\nçãé</a>";
  struct Case {
    std::string declaration;
    std::string bytes;  // expected octets of the body
  };
  const Case cases[] = {
      {"", "<a>Pão de Açúcar\r\nçãé</a>\r\n"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", "<a>Pão de Açúcar\r\nçãé</a>\r\n"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", "<a>P\xE3o de A\xE7\xFA""car\r\n\xE7\xE3\xE9</a>\r\n"},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n", "<a>P\xE3o de A\xE7\xFA""car\r\n\xE7\xE3\xE9</a>\r\n"},
  };
  for (const auto& c : cases) {
    const std::string text = c.declaration + body;
    const std::string bytes = encodeXmlText(text);
    EXPECT_NE(bytes.find(c.bytes), std::string::npos) << c.declaration;
    const XmlDocument doc = parseXmlBytes(bytes);
    EXPECT_EQ(textAt(rootElement(doc), {}), "Pão de Açúcar\nçãé") << c.declaration;
  }
}

TEST(EncodeXmlText, LackingCharactersAndUnknownEncodings) {
  EXPECT_EQ(encodeXmlText("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>€ç</a>"),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>?\xE7</a>\r\n");
  // A broken UTF-8 sequence becomes one '?' and the characters after it are kept.
  EXPECT_EQ(encodeXmlText("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE0" "ab\xC3</a>"),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>?ab?</a>\r\n");
  EXPECT_EQ(encodeXmlText("<?xml version=\"1.0\" encoding=\"no-such-code\"?><a>ç</a>"),
            "<?xml version=\"1.0\" encoding=\"no-such-code\"?><a>ç</a>\r\n");
}
