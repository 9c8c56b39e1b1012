// The page a browser loads, built into the program from velmar/webview/page.
#pragma once

#include <string_view>

namespace velmar::webview {

extern const std::string_view kIndexHtml;  // the canvas and what it needs
extern const std::string_view kViewerJs;   // draws the frames, sends the input
// The answer to a page asked for without the token: it takes the token from
// the address (after the #) into this port's cookie and loads again.
extern const std::string_view kTokenHtml;

}  // namespace velmar::webview
