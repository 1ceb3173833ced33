// SPDX-License-Identifier: MIT
// Every caption of the main window fits its control at the default font. Labels are
// measured by the pixels their caption covers when painted, at one, one and a half and two
// device pixels per pixel; the other controls by the room their style gives the text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "backends/qt/qt_controls.h"
#include "chapters/chapter_listing.h"
#include "handlers/chapter_handlers.h"
#include "tests/support/main_window_fixture.h"
#include "ui/control_names.h"

namespace velmora::platform {
namespace {

namespace controls = ui::controls;

// Each kind of room picks how a caption is measured below: labels by the pixels their laid-out
// caption paints, push buttons and toggles by the style's contents rectangle, group titles by a
// fixed inset from the frame's width, and links by one line of font metrics against the label's
// size.
enum class Room { kLabel, kButton, kToggle, kGroupTitle, kLink };

// One row per control, found by name through W. A non-empty caption is set before measuring, and
// only labels take it, so captions a label gets later, such as the version or the count of the
// largest listing, are checked too.
struct CaptionCase {
  const char* name;
  std::string_view control;
  Room room;
  std::string caption = {};  // empty: the caption the control starts with
};

// The same control may appear more than once with different captions. The second test fails for
// any captioned control of the main window description that is missing here.
const CaptionCase kCases[] = {
    {"version_written_at_first_activation", controls::kVersionLabel, Room::kLabel, "v1.03"},
    {"about_text", "标签6", Room::kLabel},
    {"chapter_count_at_start", controls::kChapterCountLabel, Room::kLabel},
    {"chapter_count_of_the_largest_listing", controls::kChapterCountLabel, Room::kLabel,
     handlers::ChapterCountCaption(chapters::kMaxChapters)},
    {"list_caption", "标签2", Room::kLabel},
    {"directory_caption", "标签1", Room::kLabel},
    {"replacement_mode_caption", "标签8", Room::kLabel},
    {"ad_text_caption", "标签4", Room::kLabel},
    {"width_conversion_caption", "标签3", Room::kLabel},
    {"progress_caption", "标签5", Room::kLabel},
    {"always_on_top", controls::kAlwaysOnTopBox, Room::kToggle},
    {"txt_radio", "单选框3", Room::kToggle},
    {"delete_mode", controls::kDeleteModeRadio, Room::kToggle},
    {"mark_mode", controls::kMarkModeRadio, Room::kToggle},
    {"half_width", controls::kHalfWidthRadio, Room::kToggle},
    {"full_width", controls::kFullWidthRadio, Room::kToggle},
    {"read_button", controls::kReadNovelButton, Room::kButton},
    {"browse_button", controls::kBrowseButton, Room::kButton},
    {"run_button", controls::kRunButton, Room::kButton},
    {"exit_button", controls::kExitButton, Room::kButton},
    {"update_button", controls::kUpdateButton, Room::kButton},
    {"directory_group", "分组框1", Room::kGroupTitle},
    {"removal_group", "分组框2", Room::kGroupTitle},
    {"run_group", "分组框3", Room::kGroupTitle},
    {"about_group", "分组框4", Room::kGroupTitle},
    {"author_link", controls::kAuthorLink, Room::kLink},
};

// The rectangle, in the label's own pixels, that `lines` cover when painted at `ratio`
// device pixels per pixel onto a canvas that clips nothing near the label.
QRectF CoveredRect(const std::vector<CaptionLine>& lines, const QFont& font, QSize box, qreal ratio) {
  // The margin around the box lets strokes that spill past the label land on the canvas instead of
  // being clipped, so an overflow shows as a rectangle reaching outside the label.
  constexpr int kMargin = 64;
  // The canvas is sized in device pixels: a 100x20 label at ratio 1.5 gives (228x148)*1.5 =
  // 342x222.
  QImage canvas((QSizeF(box.width() + 2 * kMargin, box.height() + 2 * kMargin) * ratio).toSize(), QImage::Format_RGB32);
  canvas.setDevicePixelRatio(ratio);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    painter.translate(kMargin, kMargin);
    painter.setFont(font);
    painter.setPen(Qt::black);
    PaintCaption(painter, lines);
  }
  // The bounds start beyond the canvas on every side, so the first painted pixel sets all four;
  // right stays -1 when nothing was painted.
  int left = canvas.width(), top = canvas.height(), right = -1, bottom = -1;
  for (int y = 0; y < canvas.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
    for (int x = 0; x < canvas.width(); ++x) {
      // Any pixel that is not pure white counts, antialiasing greys included, so the rectangle
      // covers every trace of ink.
      if (row[x] == qRgb(255, 255, 255)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  // Device pixels are turned back into label pixels with the margin taken off. At ratio 2, column
  // 130 becomes 65 - 64 = 1; the width adds one because right is inclusive.
  return QRectF(left / ratio - kMargin, top / ratio - kMargin, (right + 1 - left) / ratio, (bottom + 1 - top) / ratio);
}

class CaptionFitTest : public MainWindowTest {
 protected:
  void ExpectLabelFits(QLabel& label) {
    const QString caption = label.text();
    const std::vector<CaptionLine> lines = LayOutCaption(caption, label.font(), label.size(), label.wordWrap());
    QString shown;
    for (const CaptionLine& line : lines) {
      shown += line.text;
      // The layout may narrow a line to fit it; anything squeezed below half its width counts as
      // not fitting.
      EXPECT_GE(line.narrowing, 0.5) << line.text.toStdString();
    }
    // Lines may split the caption but must keep every character; newlines are removed because they
    // only mark the breaks.
    EXPECT_EQ(shown.toStdString(), QString(caption).remove(QLatin1Char('\n')).toStdString()) << "text lost";
    // What the label paints is that layout.
    QImage expected(label.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(label.palette().color(label.backgroundRole()));
    QPainter painter(&expected);
    painter.setFont(label.font());
    painter.setPen(label.palette().color(label.foregroundRole()));
    PaintCaption(painter, lines);
    painter.end();
    // The label's own rendering must match the layout pixel for pixel, so measuring the layout
    // below measures what the label really shows.
    EXPECT_TRUE(label.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) == expected)
        << "the label paints something else than its laid-out caption";
    // Fractional ratios round glyph edges differently, which can push a stroke one pixel past the
    // edge that fits at ratio 1.
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
      const QRectF covered = CoveredRect(lines, label.font(), label.size(), ratio);
      ASSERT_FALSE(covered.isEmpty()) << "nothing painted at " << ratio;
      EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(label.size())).contains(covered))
          << "at " << ratio << " the caption covers " << covered.x() << "," << covered.y() << " " << covered.width()
          << "x" << covered.height() << " of a " << label.width() << "x" << label.height() << " label";
    }
  }

  // The style's room for the caption of a push button, check box or radio button.
  static QRect ButtonRoom(const QAbstractButton& button, QStyle::SubElement element) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    // The option gets its text set by hand because initFrom does not copy the button's text, and
    // the contents rectangle is computed from the option.
    return button.style()->subElementRect(element, &option, &button);
  }
};

TEST_F(CaptionFitTest, EveryCaptionFitsItsControlAtTheDefaultFont) {
  for (const CaptionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    QWidget* widget = W(c.control);
    ASSERT_NE(widget, nullptr);
    // Measured with the widget's own font, which is the default font in this window.
    const QFontMetrics metrics(widget->font());
    switch (c.room) {
      case Room::kLabel: {
        auto* label = qobject_cast<QLabel*>(widget);
        ASSERT_NE(label, nullptr);
        if (!c.caption.empty()) label->setText(QString::fromStdString(c.caption));
        ExpectLabelFits(*label);
        break;
      }
      case Room::kButton:
      case Room::kToggle: {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        ASSERT_NE(button, nullptr);
        // Push buttons use the push-button contents; a toggle uses the check-box contents if it is
        // a QCheckBox, and the radio-button contents otherwise.
        const QStyle::SubElement element = c.room == Room::kButton            ? QStyle::SE_PushButtonContents
                                           : qobject_cast<QCheckBox*>(button) ? QStyle::SE_CheckBoxContents
                                                                              : QStyle::SE_RadioButtonContents;
        const QRect room = ButtonRoom(*button, element);
        EXPECT_LE(metrics.horizontalAdvance(button->text()), room.width());
        EXPECT_LE(metrics.height(), room.height());
        break;
      }
      case Room::kGroupTitle: {
        auto* group = dynamic_cast<GroupFrame*>(widget);
        ASSERT_NE(group, nullptr);
        // The title box starts 8 pixels in and keeps 2 pixels clear on each side.
        EXPECT_LE(8 + metrics.horizontalAdvance(group->title()) + 4, group->width());
        break;
      }
      case Room::kLink: {
        auto* link = qobject_cast<QLabel*>(widget);
        ASSERT_NE(link, nullptr);
        // A link is checked as a single unwrapped line against the label's width and height.
        EXPECT_LE(metrics.horizontalAdvance(link->text()), link->width());
        EXPECT_LE(metrics.height(), link->height());
        break;
      }
    }
  }
}

// A control with a caption that the table above leaves out would go unmeasured.
TEST_F(CaptionFitTest, TheTableMeasuresEveryControlWithACaption) {
  std::set<std::string_view> measured;
  for (const CaptionCase& c : kCases) measured.insert(c.control);
  for (const ui::ControlRow& row : ui::MainWindowDescription().controls) {
    // Rows without a caption need no entry; a captioned row passes only if its name is one of the
    // table's controls.
    EXPECT_TRUE(row.caption.empty() || measured.contains(row.name)) << row.name;
  }
}

}  // namespace
}  // namespace velmora::platform
