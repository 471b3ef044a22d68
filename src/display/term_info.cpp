#include "display/term_info.h"

#include "display/display.h"

namespace platform {

ChafaTermInfo* ProcessTermInfo() {
  static const TermInfoPtr info = DetectTermInfo(ProcessEnvironment());
  return info.get();
}

}  // namespace platform
