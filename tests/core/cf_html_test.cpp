/*
 * Tests the HTML clipboard helpers. Text built by HtmlClipboardText must parse back to its
 * fragment, even with trailing bytes after a zero. Headers with absent, reversed, out-of-range,
 * oversized, empty or wrongly named offsets must give nothing. FragmentShowsImage must match an
 * img src to a file path written as a path or a file URL, in several quotings and entity forms.
 */
#include "core/cf_html.h"

#include <gtest/gtest.h>

#include <string>

namespace mv {
namespace {

TEST(HtmlClipboardFragmentTest, ReadsBackWhatWasMade) {
  for (std::string fragment :
       {std::string(), std::string("<img src=\"x\" />"), std::string(2000, 'a') + "\xE5\x9B\xBE"}) {
    // The trace uses the size rather than the text, since one fragment is 2000 characters long.
    SCOPED_TRACE(fragment.size());
    std::string text = HtmlClipboardText(fragment);
    EXPECT_EQ(HtmlClipboardFragment(text), fragment);
    // A clipboard block is often larger than its text; the zero ends it.
    EXPECT_EQ(HtmlClipboardFragment(text + std::string(1, '\0') + "slack"), fragment);
  }
}

TEST(HtmlClipboardFragmentTest, DamagedHeadersGiveNothing) {
  // The cases are empty text, no end offset, end before start, end beyond the text, an end too
  // large for any integer, an empty start, and keys with a prefix that must not count.
  const char* cases[] = {
      "",
      "Version:0.9\r\nStartFragment:10\r\n",
      "Version:0.9\r\nStartFragment:40\r\nEndFragment:20\r\n",
      "Version:0.9\r\nStartFragment:40\r\nEndFragment:99999\r\n",
      "Version:0.9\r\nStartFragment:40\r\nEndFragment:99999999999999999999999\r\n",
      "Version:0.9\r\nStartFragment:\r\nEndFragment:45\r\n",
      "Version:0.9\r\nXStartFragment:4\r\nXEndFragment:5\r\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(HtmlClipboardFragment(text));
  }
}

TEST(FragmentShowsImageTest, PathsAndFileUrlsOfTheFile) {
  // Non-ASCII characters, spaces, an ampersand and an upper-case extension, each of which a src
  // must match despite escaping and case.
  const std::string path = "C:\\Users\\\xE5\xBC\xA0 三\\Picture\\A&B 1.PNG";
  struct Case {
    std::string fragment;
    bool shows;
  };
  // The matches use entities for the ampersand and spaces, percent-encoding, single, double or no
  // quotes, lower case, and forward slashes. One matching img follows a non-matching one. The
  // misses are a different name, an image or a tag that is not img, an img with no src, a cut-off
  // tag, and empty text.
  const Case cases[] = {
      {"<img src=\"C:\\Users\\\xE5\xBC\xA0 三\\Picture\\A&amp;B 1.PNG\"  alt=\"\" id=\"img\" />",
       true},
      {"<IMG id=img src=\"file:///C:/Users/%E5%BC%A0%20%E4%B8%89/Picture/A&amp;B%201.PNG\">", true},
      {"<p><IMG SRC='file://c:/users/\xE5\xBC\xA0 三/picture/a&#38;b 1.png'></p>", true},
      {"<img alt=x src=C:\\Users\\\xE5\xBC\xA0&#x20;三\\Picture\\A&amp;B&#32;1.PNG>", true},
      {"<img src=\"file:///C:/Users/other.png\"><img src=\"C:/Users/\xE5\xBC\xA0 三/Picture/"
       "A&amp;B 1.PNG\">",
       true},
      {"<img src=\"C:\\Users\\\xE5\xBC\xA0 三\\Picture\\A&amp;B 2.PNG\">", false},
      {"<image src=\"C:\\Users\\\xE5\xBC\xA0 三\\Picture\\A&amp;B 1.PNG\">", false},
      {"<a href=\"C:\\Users\\\xE5\xBC\xA0 三\\Picture\\A&amp;B 1.PNG\">x</a>", false},
      {"<img id=img alt=\"\">", false},
      {"<img src=\"C:\\Users", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    EXPECT_EQ(FragmentShowsImage(c.fragment, path), c.shows);
  }
  // A file URL with a host matches the UNC path of the same share, while an empty src never
  // matches, not even an empty path.
  EXPECT_TRUE(
      FragmentShowsImage("<img src=\"file://server/share/p.gif\">", "\\\\server\\share\\p.gif"));
  EXPECT_FALSE(FragmentShowsImage("<img src=\"\">", ""));
}

}  // namespace
}  // namespace mv
