// mvtool type FILE...: the image type each file's copy would be stored under by the picture
// panel, one line per file in the order given; an empty line when no type is recognised
// (the copy would then be named by its number and a bare period).
#include <string>

#include "core/image_type.h"
#include "core/text.h"
#include "tools/mvtool/commands.h"
#include "tools/mvtool/messages.h"
#include "tools/mvtool/tool_io.h"

namespace mv::tool {

int CmdType(const Args& args) {
  int status = kOk;
  for (const std::string& file : args) {
    // The detection takes the program's GBK paths on every system.
    bool ok = true;
    std::string path = Utf8ToGbk(file, &ok);
    if (!ok) {
      // The program could not name this file either; still one line per file.
      Error(Say(Msg::kPathNotGbk, {file}));
      Out("\n");
      status = kFailed;
      continue;
    }
    Out(DetectImageType(path) + "\n");
  }
  return status;
}

}  // namespace mv::tool
