/*
 * Lets the library fetch bytes through a Python function, with a raised Python exception stored in
 * the context and reported as false.
 */
#include "python/binding/reread.hpp"

#include <utility>

#include "python/binding/text_view.hpp"

namespace strcalc::python {

bool rereadThroughPython(void* context, std::uint64_t offset, std::uint64_t length,
                         std::string& bytes) {
  auto& reread = *static_cast<Reread*>(context);
  const pybind11::gil_scoped_acquire acquired;
  try {
    const pybind11::object got = reread.function(offset, length);
    const TextView view(got);
    // Copied, because the view and the object it holds are released on return, while the GIL is
    // still held.
    bytes.assign(view.bytes());
    return true;
  } catch (pybind11::error_already_set& failure) {
    reread.failure.emplace(std::move(failure));
    return false;
  }
}

}  // namespace strcalc::python
