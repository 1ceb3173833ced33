/*
 * Shows a prompt through the context's message boxes, with title before style, and gives their
 * result minus one.
 */
#include "app/prompts.h"

namespace velmora::app {

int ShowPrompt(AppContext& context, std::string_view text, unsigned style, std::string_view title) {
  return context.message_boxes.Show(text, title, style) - 1;
}

}  // namespace velmora::app
