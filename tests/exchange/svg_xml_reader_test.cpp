// The SVG pull reader and the safety check: tokens, refusals word for word, entity decoding.

#include "svg_xml_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ov::svg {
namespace {

// Copies the attributes into an ordered map, so a comparison depends on names and values and not
// on the order in which the attributes were stored.
std::map<std::string, std::string> sorted(const SvgAttributes& a) { return {a.begin(), a.end()}; }

// Reads every token; throws what the reader throws.
std::vector<XmlToken> readAll(const std::string& text) {
    XmlReader reader(text);
    std::vector<XmlToken> tokens;
    // The token is stored before it is tested, so the result holds at least one element and ends
    // with EndOfInput. The token counts asserted below include that last one: a start tag and an
    // end tag give three.
    for (;;) {
        tokens.push_back(reader.next());
        if (tokens.back().kind == XmlTokenKind::EndOfInput) return tokens;
    }
}

// Gives the refusal's message, or "no error" when the text reads to its end. Only
// std::runtime_error is caught; another exception type escapes and fails the test.
std::string errorOf(const std::string& text) {
    try {
        readAll(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(SvgXmlReader, SelfClosingRootThenEndOfInputForever) {
    XmlReader reader("<svg/>");
    const XmlToken t = reader.next();
    EXPECT_EQ(t.kind, XmlTokenKind::StartTag);
    EXPECT_EQ(t.name, "svg");
    EXPECT_TRUE(t.selfClosing);
    // A self-closing tag is not followed by an EndTag token, and the end of input is a lasting
    // state: further calls repeat it instead of throwing.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.next().kind, XmlTokenKind::EndOfInput);
}

TEST(SvgXmlReader, NamesAreLowerCasedBlanksAroundNamesAcceptedValuesKeptExactly) {
    // One input joins several liberties: blanks before and after the tag name, each kind of quote
    // inside the other, and no blank between the value of x and the name y. The newline and blank
    // before the closing tag come back as a text token, so text made only of blanks is kept.
    const auto tokens = readAll("< SVG Width='a\"b' x=\"it's\"y=' 1 '>\n </  svg >");
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].name, "svg");
    EXPECT_FALSE(tokens[0].selfClosing);
    EXPECT_EQ(sorted(tokens[0].attributes),
              (std::map<std::string, std::string>{{"width", "a\"b"}, {"x", "it's"}, {"y", " 1 "}}));
    EXPECT_EQ(tokens[1].kind, XmlTokenKind::Text);
    EXPECT_EQ(tokens[1].text, "\n ");
    EXPECT_EQ(tokens[2].kind, XmlTokenKind::EndTag);
    EXPECT_EQ(tokens[2].name, "svg");
}

TEST(SvgXmlReader, CommentsDeclarationsAndInstructionsProduceNoTokens) {
    // The double hyphen inside the comment does not end it. What remains is the start tag, the end
    // tag and EndOfInput.
    const auto tokens = readAll("<?xml version='1.0'?><!-- a -- b --><svg><?pi x?></svg>");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].name, "svg");
    EXPECT_EQ(tokens[1].kind, XmlTokenKind::EndTag);
}

TEST(SvgXmlReader, DecodesOnlyThePredefinedReferencesInOnePass) {
    // The ampersand that decoding produces is not looked at again. A second pass would turn the
    // result into a bare less-than sign.
    EXPECT_EQ(decodeXml("&amp;lt;"), "&lt;");
    EXPECT_EQ(decodeXml("&lt;&gt;&quot;&apos;&amp;"), "<>\"'&");
    // Numeric references, names outside the predefined five and an ampersand without its semicolon
    // stay as written.
    EXPECT_EQ(decodeXml("&#65;&nbsp;&amp&"), "&#65;&nbsp;&amp&");
    const auto tokens = readAll("<t a='&quot;&#x41;'>x &amp;lt; y</t>");
    EXPECT_EQ(*tokens[0].attributes.find("a"), "\"&#x41;");
    EXPECT_EQ(tokens[1].text, "x &lt; y");
}

TEST(SvgXmlReader, TrimAndLowerUseTheirOwnByteSets) {
    EXPECT_EQ(trim(" \t\r\nab c\n "), "ab c");
    // Vertical tab and form feed stay, although std::isspace counts both as blanks in the C
    // locale.
    EXPECT_EQ(trim("\vab\f"), "\vab\f");
    // A byte above 127 passes through unchanged, as altering single bytes would damage UTF-8
    // sequences.
    EXPECT_EQ(lower("AbZ-\xC4"), "abz-\xC4");
}

TEST(SvgXmlReader, MalformedInputIsRefusedWithItsMessage) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The cases also fix which message applies. A tag without a name is a malformed tag, while one
    // that has a name and then stops is unclosed. The slash of a self-closing tag must stand
    // directly before the closing bracket, so a blank between them is an attribute error. x and X
    // collide because names are lowered before they are compared.
    const Case cases[] = {
        {"<svg><!-- open", "Unclosed SVG comment"},
        {"<?xml version='1.0'", "Unclosed XML declaration"},
        {"<svg><![CDATA[x]]></svg>", "CDATA is not accepted by the safe SVG subset"},
        {"<!DOCTYPE svg><svg/>", "DOCTYPE/XML declarations are rejected by safe SVG import"},
        {"<!ENTITY x 'y'>", "DOCTYPE/XML declarations are rejected by safe SVG import"},
        {"<svg/><", "Malformed SVG tag"},
        {"< >", "Malformed SVG tag"},
        {"</", "Malformed SVG tag"},
        {"<svg></svg x>", "Malformed SVG closing tag"},
        {"<svg></svg", "Malformed SVG closing tag"},
        {"<svg a='1'", "Unclosed SVG tag"},
        {"<svg / >", "Malformed SVG attribute"},
        {"<svg ='1'>", "Malformed SVG attribute"},
        {"<svg a=1>", "SVG attributes must be quoted"},
        {"<svg a>", "SVG attributes must be quoted"},
        {"<svg a='1>", "Unclosed SVG attribute"},
        {"<svg x='1' X='2'>", "Duplicate SVG attribute is rejected"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.text), c.message) << c.text;
}

TEST(SvgXmlReader, ManyAttributesStillCatchDuplicatesInLinearTime) {
    std::string tag = "<svg";
    // The names a0 to a19999 all differ, so the plain tag must be accepted whole.
    for (int i = 0; i < 20000; ++i) tag += " a" + std::to_string(i) + "='1'";
    EXPECT_EQ(readAll(tag + "/>")[0].attributes.size(), 20000u);
    // A19999 becomes a19999 and repeats the last attribute. Comparing each name with all earlier
    // ones would take about 200 million comparisons.
    EXPECT_EQ(errorOf(tag + " A19999='2'/>"), "Duplicate SVG attribute is rejected");
}

std::string checkOf(const std::string& tag) {
    // Reading stands outside the try block, so a refusal by the reader escapes and is not mistaken
    // for a result of securityCheck. Only the first token is checked.
    const XmlToken token = readAll(tag)[0];
    try {
        securityCheck(token);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "ok";
}

TEST(SvgSecurityCheck, RefusesActiveAndExternalContent) {
    struct Case {
        const char* tag;
        const char* result;
    };
    // Element names reach the check already lowered, which is why the message says foreignobject.
    // A reference must have # as its very first character, so an empty value or a leading blank is
    // refused. For url( the letter case, quotes and inner blanks do not matter, but each target in
    // the value must be local: one good url does not excuse a second, external one.
    const Case cases[] = {
        {"<script/>", "Rejected unsafe SVG element: <script>"},
        {"<foreignObject/>", "Rejected unsafe SVG element: <foreignobject>"},
        {"<STYLE/>", "Rejected unsafe SVG element: <style>"},
        {"<image/>", "Rejected unsafe SVG element: <image>"},
        {"<svg onload='x()'/>", "Rejected SVG event handler: onload"},
        {"<svg on='x'/>", "ok"},
        {"<use href='#a'/>", "ok"},
        {"<use href=''/>", "Rejected external SVG reference"},
        {"<use href=' #a'/>", "Rejected external SVG reference"},
        {"<use xlink:href='other.svg#a'/>", "Rejected external SVG reference"},
        {"<rect src='x.png'/>", "Rejected external SVG reference"},
        {"<rect fill='url(#g)'/>", "ok"},
        {"<rect fill=\"url('#g')\"/>", "ok"},
        {"<rect style='fill: URL( \"#g\" )'/>", "ok"},
        {"<rect fill='url(other.svg#g)'/>", "Rejected external SVG resource"},
        {"<rect fill='url()'/>", "Rejected external SVG resource"},
        {"<rect fill='url(#g'/>", "Rejected external SVG resource"},
        {"<rect style='fill:url(#a);stroke:url(http://x/y)'/>", "Rejected external SVG resource"},
        {"<rect style='HTTP://example.com'/>", "Rejected external SVG resource"},
        {"<rect filter=' data:abc'/>", "Rejected external SVG resource"},
        {"<rect mask='//host/m'/>", "Rejected external SVG resource"},
        {"<rect fill='red'/>", "ok"},
        {"<rect title='url(http://x)'/>", "ok"},  // not a resource-bearing attribute
    };
    for (const Case& c : cases) EXPECT_EQ(checkOf(c.tag), c.result) << c.tag;
}

TEST(SvgSecurityCheck, NestedLocalUrlsAreCheckedInLinearTime) {
    // Every occurrence of "url(" is checked against the first ")" after it; a search per occurrence over a
    // text like this one would not finish.
    std::string style;
    // The text grows to ten million characters, and the one bracket appended below closes all two
    // million occurrences. Each target starts with # and so counts as local.
    for (int i = 0; i < 2000000; ++i) style += "url(#";
    XmlToken token;
    token.kind = XmlTokenKind::StartTag;
    token.name = "g";
    token.attributes.insert("style", style + ")");
    EXPECT_NO_THROW(securityCheck(token));
    // Cleared so that the next value is the only style attribute the check sees.
    token.attributes.clear();
    // Only the last target, x, is not local. The check must get through all the earlier
    // occurrences to find it.
    token.attributes.insert("style", style + "url(x)");
    EXPECT_THROW(securityCheck(token), std::runtime_error);
}

TEST(SvgElementClasses, PassiveContainersAndSupportedElements) {
    // The passive containers lie within the supported elements: these ten names are in both sets,
    // the drawing elements below only in the supported one.
    for (const char* name :
         {"title", "desc", "defs", "mask", "metadata", "symbol", "marker", "filter", "pattern", "clippath"}) {
        EXPECT_TRUE(passiveContainer(name)) << name;
        EXPECT_TRUE(supportedElement(name)) << name;
    }
    for (const char* name : {"svg", "g", "line", "rect", "path", "text", "polyline", "polygon", "ellipse", "circle"}) {
        EXPECT_TRUE(supportedElement(name)) << name;
        EXPECT_FALSE(passiveContainer(name)) << name;
    }
    // Names are matched exactly and in lower case: clipPath fails where clippath passes, and a
    // prefix such as svg: is not stripped. Names from the reader are already lowered.
    for (const char* name : {"use", "tspan", "a", "switch", "svg:rect", "clipPath"})
        EXPECT_FALSE(supportedElement(name)) << name;
}

}  // namespace
}  // namespace ov::svg
