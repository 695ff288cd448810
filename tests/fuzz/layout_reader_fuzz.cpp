// Fuzzes the layout reader: any text read into a form either builds a component tree or is a
// framework error naming what is wrong; nothing else may escape, crash or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "forms/Application.h"
#include "platform/sim/SimBackend.h"

namespace {

using namespace forms;

// The board's handler names, each doing nothing: handler binding is read too.
const THandlerTable& Handlers() {
  static const TNotifyEvent notify = [](TObject*) {};
  static const TMouseEvent mouse = [](TObject*, TMouseButton, TShiftState, int, int) {};
  static const TMouseMoveEvent move = [](TObject*, TShiftState, int, int) {};
  static const TCloseQueryEvent close = [](TObject*, bool&) {};
  static const THandlerTable table = {
      {"FormCreate", notify},     {"FormCloseQuery", close},  {"FormDblClick", notify},   {"FormMouseMove", move},
      {"Timer1Timer", notify},    {"Label1MouseDown", mouse}, {"Label2MouseDown", mouse}, {"Label3MouseDown", mouse},
      {"Label4MouseDown", mouse}, {"Label5Click", notify},    {"Label6Click", notify},    {"Label7Click", notify},
      {"Label5MouseMove", move},  {"Label6MouseMove", move},  {"Label7MouseMove", move},
  };
  return table;
}

class TForm1 : public TForm {
 public:
  TForm1(TComponent* owner, std::string_view layout) : TForm(owner) { LoadLayout(layout, "TForm1", Handlers()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::sim::SimBackend sim;
  sim.logging = false;
  TApplication application(sim);
  try {
    TForm1 form(&application, std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const EFrameworkError&) {
  }
  return 0;
}
