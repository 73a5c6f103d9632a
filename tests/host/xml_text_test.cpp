// Text escaped for XML reads back as it was through an outside parser (pugixml), as an
// element's text and as an attribute's value, whose tabs and line ends a parser would otherwise
// make spaces of.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>

#include "cli/xml_text.h"

namespace polflip::host {
namespace {

TEST(XmlText, ReadsBackAsItWasAsTextAndAsAnAttribute) {
    const std::string cases[] = {
        "",
        "plain",
        "a & b < c > d",
        "\"quoted\" and 'single'",
        "&amp; already an entity",
        "tab\there, line\nand CR LF\r\nend",
        "  spaces kept  ",
        "caf\xC3\xA9 \xE2\x80\x94 UTF-8",
    };
    for (const std::string& text : cases) {
        const std::string xml = "<e a=\"" + XmlText(text) + "\">" + XmlText(text) + "</e>";
        pugi::xml_document document;
        ASSERT_TRUE(document.load_string(xml.c_str())) << xml;
        const pugi::xml_node e = document.child("e");
        EXPECT_EQ(e.attribute("a").value(), text) << xml;
        EXPECT_EQ(e.text().get(), text) << xml;
    }
}

}  // namespace
}  // namespace polflip::host
