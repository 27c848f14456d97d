// The interactive-text page's answer lists: any channel value reads as an
// answers map or fails with an exception, and a map read holds, for each id
// answered with codes 1 to 4, a value of the type its last answer gives,
// and nothing else.
#include <cstdint>
#include <cstdlib>
#include <map>

#include "entVwr/CModuleZitherInteractiveText.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "zitherWrapper/StandardCodecSerializer.h"

namespace {

using V = ztw::DataTypesVariant;

// The type an answer leaves in the map; 0: none.
int typeOf(const V::List& answer) {
  switch (answer[0].getInt32()) {
    case 1:
      return qvexpr::kTypeStr;
    case 2:
      return answer[2].getInt32() < 0 ? qvexpr::kTypeStr : qvexpr::kTypeNum;
    case 3:
      return qvexpr::kTypeNum;
    case 4:
      return qvexpr::kTypeBool;
    default:
      return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  V args;
  qvexpr::VariableMap answers;
  try {
    rdr::MemInStream in(data, static_cast<int32_t>(size));
    args = ztw::StandardCodecSerializer::GetInstance().ReadValue(in);
    answers = entVwr::CModuleZitherInteractiveText::answersOf(args);
  } catch (const plat::Exception&) {
    return 0;
  }
  // Read, the list is well formed: every item is a list of its kind.
  std::map<plat::String, int> expected;
  for (const V& item : args.getList()) {
    const V::List& answer = item.getList();
    if (const int type = typeOf(answer)) expected[plat::String(answer[1].getString())] = type;
  }
  if (expected.size() != answers.size()) std::abort();
  for (const auto& [id, type] : expected) {
    auto it = answers.find(id);
    if (it == answers.end() || it->second->typeCode() != type) std::abort();
  }
  return 0;
}
