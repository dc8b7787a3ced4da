// ToolkitParts: what the toolkit library's files give its table (Toolkit.h); internal to the
// library.
#pragma once

#include "Toolkit.h"

// ToolkitLayouts.cpp
bool                         startGtk(std::string* reason);
std::unique_ptr<SheetLayout> loadLayout(std::string_view text, const std::string& name,
                                        ControlToolkit toolkit, const ActionResolver& resolve,
                                        std::string* error);
void                         releaseLayout(void* builder, const std::vector<GtkWidget*>& windows);
void localizeLayout(void* builder, const SheetLayout::Translator& translate);

// ToolkitText.cpp
Size textSize(const TextTarget& target, std::string_view text, const TextAttributes& attributes);
// Text wider than width wraps onto further lines, because width also sets where lines break.
void drawText(const TextTarget& target, std::string_view text, double left, double top,
              double width, const TextAttributes& attributes);
// Returns the rectangle the text took, which can be larger than the one given when even
// minimumPixels is too big to fit.
Rect drawTextFitted(const TextTarget& target, std::string_view text, double left, double top,
                    double width, double height, const TextAttributes& attributes,
                    double minimumPixels);
// Calls take for the codes first through last, in order. The glyph's coverage is freed once take
// returns, so take must copy what it keeps. On false, reason is set and earlier glyphs have
// already been handed over.
bool renderGlyphs(const char* families, double pixels, int first, int last, int padding,
                  void (*take)(void* context, int character, const ToolkitGlyph& glyph),
                  void* context, const char** reason);
std::string gtkFontName();
