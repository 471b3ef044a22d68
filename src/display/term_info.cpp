#include "display/term_info.h"

#include "display/detect.h"

namespace display {

ChafaTermInfo* ProcessTermInfo() {
  static const TermInfoPtr info = DetectTermInfo(ProcessEnvironment());
  return info.get();
}

}  // namespace display
