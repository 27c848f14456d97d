// A server's prompt and a set of answers from any bytes: the first byte
// chooses where the input is cut in two deliveries; the form is read from
// the rest, then answers for it, which are checked against it. Reading
// fails cleanly or gives a form that, written again, reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "TwoPartStream.h"
#include "intText/UiForm.h"
#include "plat/Exception.h"
#include "qvexpr/Variables.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

bool sameForms(const std::vector<intText::UiElementPtr>& a, const intText::UiForm& b) {
  rdr::MemOutStream x, y;
  intText::writeForm(a, x);
  intText::writeForm(b.elements, y);
  return x.length() == y.length() && std::memcmp(x.data(), y.data(), x.length()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t cut = data[0] * (size / 256 + 1);
  qtmfuzz::TwoPartStream in(data + 1, size - 1, cut);
  intText::UiForm form;
  try {
    for (;;) {
      try {
        if (intText::readForm(form, in)) break;
      } catch (const rdr::BlockException&) {
      }
      // The second part has arrived: read on.
    }
  } catch (const plat::Exception&) {
    return 0;
  }

  // Written again, the form reads back the same.
  rdr::MemOutStream out;
  intText::writeForm(form.elements, out);
  rdr::MemInStream again(out.data(), out.length());
  intText::UiForm second;
  if (!intText::readForm(second, again) || !sameForms(form.elements, second)) std::abort();

  // The rest: answers to it, as a server reads them.
  qvexpr::VariableReader answers;
  try {
    for (;;) {
      try {
        qvexpr::readVariables(answers, in, static_cast<int32_t>(form.elements.size()));
        break;
      } catch (const rdr::BlockException&) {
      }
    }
    intText::checkResponses(intText::indexById(form.elements), answers.map);
  } catch (const plat::Exception&) {
  }
  return 0;
}
