#include "ui/paint.h"

#include "ui/color.h"
#include "ui/palette.h"

namespace aza {

std::string paint_styled(std::string_view text, std::string_view colour, bool bold) {
  std::string out;
  out.reserve(BOLD.size() + colour.size() + text.size() + RESET.size());
  if (bold) out += BOLD;
  out += colour;
  out += text;
  out += RESET;
  return out;
}

std::string paint(std::string_view text, std::string_view colour) {
  if (colour.empty() || !color_enabled()) return std::string(text);
  return paint_styled(text, colour, false);
}

std::string paint_bold(std::string_view text, std::string_view colour) {
  if (colour.empty() || !color_enabled()) return std::string(text);
  return paint_styled(text, colour, true);
}

}  // namespace aza
