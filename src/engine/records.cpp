// The texts the kinds table gives to messages.
#include "engine/records.h"

namespace kestrun {

std::string KindLetterList() {
  std::string list;
  for (const KindSpec& kind : kItemKinds) {
    if (!list.empty()) list += ", ";
    list += kind.Letter;
  }
  return list;
}

}  // namespace kestrun
