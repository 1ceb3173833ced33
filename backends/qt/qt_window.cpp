// SPDX-License-Identifier: MIT
#include "backends/qt/qt_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextDocument>
#include <QThread>
#include <QWindow>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "backends/qt/qt_controls.h"
#include "backends/qt/qt_library_controls.h"

// Resources compiled into a static library must be registered by hand.
static void RegisterResources() { Q_INIT_RESOURCE(velmora); }

namespace velmora::platform {
namespace {

using ui::ControlKind;

// The explicit length means the view need not end in a zero byte, and zero bytes inside it are
// kept.
QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Edit boxes and labels show a line break as "\n"; the window interface speaks CR LF.
QString ToDisplayLines(std::string_view text) { return FromUtf8(text).replace(QStringLiteral("\r\n"), "\n"); }
// The QString is taken by value, so the replacement works on a copy; "a\nb" becomes "a\r\nb", then
// UTF-8 bytes.
std::string ToInterfaceLines(QString text) { return text.replace('\n', QStringLiteral("\r\n")).toStdString(); }

// A plain-text edit's content as typed, with "\n" between lines. toPlainText() also turns
// a no-break space into a plain space, so an ad of one no-break space would delete every
// ordinary space of a novel; the raw text keeps it, and only its separators are mapped.
QString TypedText(const QPlainTextEdit& edit) {
  // toRawText keeps the document's own block separators and any no-break space as they are; the
  // loop below turns only the separators into "\n".
  QString text = edit.document()->toRawText();
  for (QChar& c : text) {
    switch (c.unicode()) {
      case QChar::ParagraphSeparator:
      case QChar::LineSeparator:
      case 0xFDD0:  // the start and the end of a frame
      case 0xFDD1:
        c = u'\n';
        break;
      default:
        break;
    }
  }
  // For example "ab", U+2029, "cd" comes out as "ab\ncd", which ToInterfaceLines then turns into
  // "ab\r\ncd".
  return text;
}

// "icon.png" becomes ":/velmora/icon.png", a path inside the resources that RegisterResources
// makes known to Qt.
QString ResourcePath(std::string_view file) { return QStringLiteral(":/velmora/") + FromUtf8(file); }

// Label adapter over a PictureLabel. The QPointer turns every call made after the widget is
// deleted into a no-op, and the caption is kept apart so Caption gives back the CR LF text as set
// rather than the widget's "\n" form.
class QtLabel : public Label {
 public:
  explicit QtLabel(PictureLabel* label) : label_(label) {}
  void SetCaption(std::string_view utf8) override {
    // The pointer is read once, so the thread test and the queued call both use the same object.
    PictureLabel* label = label_.data();
    // From the thread of a busy task (QtWindow::RunBusyWithStop): the window's thread sets it.
    if (label != nullptr && QThread::currentThread() != label->thread()) {
      // The text is copied into the lambda because the view may point at storage that is gone by
      // the time the window's thread runs the call; with the label as context, a call still
      // pending when the label is destroyed is not run.
      QMetaObject::invokeMethod(
          label, [this, text = std::string(utf8)] { SetCaption(text); }, Qt::QueuedConnection);
      return;
    }
    // Only the window's thread reaches this point; calls from other threads have been turned into
    // queued calls above.
    caption_ = utf8;
    if (label_) label_->setText(ToDisplayLines(utf8));
  }
  std::string Caption() const override { return caption_; }
  void SetVisible(bool visible) override {
    if (label_) label_->setVisible(visible);
  }
  // The bytes may be in any image format QPixmap can decode; data it cannot decode leaves the
  // current background as it was.
  void SetBackgroundPicture(const std::string& image_bytes) override {
    QPixmap picture;
    if (label_ && picture.loadFromData(reinterpret_cast<const uchar*>(image_bytes.data()),
                                       static_cast<uint>(image_bytes.size()))) {
      label_->SetBackgroundPicture(picture);
    }
  }
  // The widget's address, or null once the widget has been deleted.
  NativeHandle Handle() const override { return reinterpret_cast<NativeHandle>(label_.data()); }
  // Records the caption given at creation without touching the widget, which CreateLabel has
  // already filled in.
  void RememberCaption(std::string_view caption) { caption_ = caption; }

 private:
  QPointer<PictureLabel> label_;
  std::string caption_;  // as set, line breaks included
};

// Single-line edit adapter; its content is read back from the widget as UTF-8, and is empty once
// the widget is gone.
class QtLineEdit : public EditBox {
 public:
  explicit QtLineEdit(QLineEdit* edit) : edit_(edit) {}
  std::string Content() const override { return edit_ ? edit_->text().toStdString() : std::string(); }
  void SetContent(std::string_view utf8) override {
    if (edit_) edit_->setText(FromUtf8(utf8));
  }

 private:
  QPointer<QLineEdit> edit_;
};

// Multi-line edit adapter: "\n" becomes CR LF on reading and CR LF becomes "\n" on writing, so
// setting "a\r\nb" and reading it back gives "a\r\nb".
class QtTextEdit : public EditBox {
 public:
  explicit QtTextEdit(QPlainTextEdit* edit) : edit_(edit) {}
  std::string Content() const override { return edit_ ? ToInterfaceLines(TypedText(*edit_)) : std::string(); }
  void SetContent(std::string_view utf8) override {
    if (edit_) edit_->setPlainText(ToDisplayLines(utf8));
  }

 private:
  QPointer<QPlainTextEdit> edit_;
};

class QtToggle : public Toggle {
 public:
  explicit QtToggle(QAbstractButton* button) : button_(button) {}
  // False as well once the button has been deleted.
  bool IsChecked() const override { return button_ && button_->isChecked(); }

 private:
  QPointer<QAbstractButton> button_;
};

// Progress-bar adapter. position_ is atomic because a busy task's thread writes it while the
// window's thread may read it through Position.
class QtProgressBar : public ProgressBar {
 public:
  explicit QtProgressBar(QProgressBar* bar) : bar_(bar) {}
  void SetPosition(int position) override {
    // The value is clamped first, so the stored position and the bar always show the same number.
    const int value = ui::ClampProgressPosition(position);
    QProgressBar* bar = bar_.data();
    if (bar == nullptr) return;
    // From the thread of a busy task (QtWindow::RunBusy), which cannot touch a widget: the
    // window's thread sets the bar, once per change of position.
    if (QThread::currentThread() != bar->thread()) {
      // exchange returns the old value, so only a real change is queued: ten calls of
      // SetPosition(40) from the task post one setValue, and the other nine find 40 already
      // stored.
      if (position_.exchange(value) != value) {
        QMetaObject::invokeMethod(
            bar, [bar, value] { bar->setValue(value); }, Qt::QueuedConnection);
      }
      return;
    }
    position_ = value;
    bar->setValue(value);
    // Set from inside a handler that may run long on the window's thread: paint now.
    bar->repaint();
  }
  int Position() const override { return position_; }

 private:
  QPointer<QProgressBar> bar_;
  std::atomic<int> position_ = 0;
};

// Each list row carries its item's native bytes under Qt::UserRole, the first role Qt leaves free
// for the program, next to its display text.
constexpr int kNativeRole = Qt::UserRole;

class QtListBox : public ListBox {
 public:
  explicit QtListBox(QListWidget* list) : list_(list) {}
  // Every adapter method first checks the QPointer, so calls after the list is deleted do nothing
  // or give empty results.
  void Clear() override {
    if (list_) list_->clear();
  }
  void AddItem(ListItem item) override {
    if (list_) Append(std::move(item));
  }
  void AddItems(std::vector<ListItem> items) override {
    if (!list_) return;
    // Updates stay off while the rows go in, so a batch of rows repaints the list once instead of
    // once per row.
    list_->setUpdatesEnabled(false);
    for (ListItem& item : items) Append(std::move(item));
    list_->setUpdatesEnabled(true);
  }
  int Count() const override { return list_ ? list_->count() : 0; }
  ListItem Item(int index) const override {
    // A missing list or an index outside 0..count-1 gives a default ListItem rather than failing.
    if (!list_ || index < 0 || index >= list_->count()) return {};
    const QListWidgetItem* row = list_->item(index);
    const QByteArray native = row->data(kNativeRole).toByteArray();
    // The explicit size keeps zero bytes inside the native data.
    return {row->text().toStdString(), std::string(native.constData(), static_cast<std::size_t>(native.size()))};
  }

 private:
  void Append(ListItem item) {
    // The row is created without a list; addItem hands it to the list, which owns and deletes it.
    auto* row = new QListWidgetItem(FromUtf8(item.text));
    row->setData(kNativeRole, QByteArray(item.native.data(), static_cast<qsizetype>(item.native.size())));
    list_->addItem(row);
  }
  QPointer<QListWidget> list_;
};

// The colour is read as 0xRRGGBB: 0x336699 gives red 0x33, green 0x66 and blue 0x99, and the top
// byte is ignored.
QRgb ToRgb(std::uint32_t colour) { return qRgb((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF); }

// Only the WindowText role of the widget's own palette changes; every other colour the widget uses
// stays as it was.
void SetTextColour(QWidget& widget, std::uint32_t colour) {
  QPalette colours = widget.palette();
  colours.setColor(QPalette::WindowText, QColor::fromRgb(ToRgb(colour)));
  widget.setPalette(colours);
}

// The modifiers are copied as they are, and every key outside the listed ones becomes kOther, so
// ClassifyKey can only tell these keys apart; Return and the keypad's Enter both become kEnter.
ui::KeyStroke ToKeyStroke(const QKeyEvent& event) {
  ui::KeyStroke stroke;
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  stroke.ctrl = modifiers.testFlag(Qt::ControlModifier);
  stroke.shift = modifiers.testFlag(Qt::ShiftModifier);
  stroke.alt = modifiers.testFlag(Qt::AltModifier);
  switch (event.key()) {
    case Qt::Key_Tab:
      stroke.key = ui::Key::kTab;
      break;
    case Qt::Key_Backtab:  // what Qt makes of Shift+Tab
      stroke.key = ui::Key::kTab;
      stroke.shift = true;
      break;
    case Qt::Key_Escape:
      stroke.key = ui::Key::kEscape;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      stroke.key = ui::Key::kEnter;
      break;
    case Qt::Key_Left:
      stroke.key = ui::Key::kLeft;
      break;
    case Qt::Key_Right:
      stroke.key = ui::Key::kRight;
      break;
    case Qt::Key_Up:
      stroke.key = ui::Key::kUp;
      break;
    case Qt::Key_Down:
      stroke.key = ui::Key::kDown;
      break;
    default:
      stroke.key = ui::Key::kOther;
  }
  return stroke;
}

// Drops the input of every window of the program while a busy task runs: what the user
// does meanwhile is not kept for later. Paint, timers and everything else go on. A close
// request of the main window is dropped too, and told to `on_close`.
class InputDropper : public QObject {
 public:
  // main_ is a plain pointer, and on_close_ runs each time a close request for the main window
  // arrives while the filter is installed.
  InputDropper(QWidget* main, std::function<void()> on_close) : main_(main), on_close_(std::move(on_close)) {}

 protected:
  // Installed on the application object, the filter sees each event of each object before it is
  // delivered; returning true stops delivery.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The window system's request reaches the main window's QWindow first, then the widget.
    if (event->type() == QEvent::Close && main_ != nullptr && (watched == main_ || watched == main_->windowHandle())) {
      on_close_();
    }
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::InputMethod:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::TabletMove:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
      case QEvent::Close:
        // Consumed events never reach their target; a Close is consumed too after it has been
        // reported, so the window stays open until Report closes it once the handler is done.
        return true;
      default:
        // Everything else goes to the base class, which does not stop it.
        return QObject::eventFilter(watched, event);
    }
  }

 private:
  QWidget* main_;
  std::function<void()> on_close_;
};

// The InputDropper of a busy task that one control outlives: the top-level windows, which
// hand each event on to the widget it is for, and that control keep their input.
class InputDropperKeeping : public InputDropper {
 public:
  // kept_ is a QPointer, so if the kept control is deleted during the task, this dropper drops
  // input as InputDropper does.
  InputDropperKeeping(QWidget* kept, QWidget* main, std::function<void()> on_close)
      : InputDropper(main, std::move(on_close)), kept_(kept) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Events for any QWindow pass, since input reaches a top-level QWindow first and is handed on
    // from there to the widget, where this filter sees it again and drops it unless that widget is
    // the kept one. With no kept control nothing is exempt, QWindow events included.
    if (kept_ != nullptr && (watched == kept_ || qobject_cast<QWindow*>(watched) != nullptr)) {
      return QObject::eventFilter(watched, event);
    }
    return InputDropper::eventFilter(watched, event);
  }

 private:
  QPointer<QWidget> kept_;
};

}  // namespace

// Having no parent makes the widget a top-level window.
MainWidget::MainWidget(QtWindow& owner) : QWidget(nullptr), owner_(owner) {}

bool MainWidget::event(QEvent* event) {
  // Qt's own handling runs first, so the geometry and window state FitOuterWidth reads are already
  // updated.
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    // Where the window manager tells its frame, it does so once the window is on screen:
    // the window is then placed or activated.
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::WindowActivate:
      owner_.FitOuterWidth();
      break;
    default:
      break;
  }
  // activated_once_ makes the first-activation report happen only once, after FitOuterWidth has
  // run for that same event.
  if (event->type() == QEvent::WindowActivate && !activated_once_) {
    activated_once_ = true;
    owner_.Report(ui::kMainWindow, ui::ControlEvent::kFirstActivation);
  }
  return handled;
}

// Installed on the window itself and on every control (SetUpControl), this takes only key presses;
// each one goes to FilterKey with the control's object name, which SetUpControl sets to its
// described name, and a true result stops the key.
bool MainWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const std::string name = watched == this ? std::string(ui::kMainWindow) : watched->objectName().toStdString();
  return owner_.FilterKey(name, static_cast<const QKeyEvent&>(*event));
}

QtWindow::QtWindow(const ui::WindowDescription& description) : description_(description) {}

// widget_ becomes null when Qt has already deleted the widget (on close, or through deleteLater),
// so the widget is deleted here only when it still exists.
QtWindow::~QtWindow() { delete widget_.data(); }

Result<std::unique_ptr<QtWindow>> QtWindow::Build(const ui::WindowDescription& description, UrlOpener& url_opener) {
  RegisterResources();
  // The description is checked before any widget exists; if building fails later, the unique_ptr
  // destroys the half-built window, and its destructor deletes the main widget together with its
  // children.
  if (Result<void> checked = ui::CheckDescription(description); !checked) return checked.error();
  std::unique_ptr<QtWindow> window(new QtWindow(description));
  if (Result<void> built = window->BuildControls(url_opener); !built) return built.error();
  return window;
}

Result<void> QtWindow::BuildControls(UrlOpener& url_opener) {
  if (Result<void> main = BuildMainWidget(); !main) return main;
  // One QButtonGroup per container, shared by the radio buttons of that container during this
  // build.
  std::map<QWidget*, QButtonGroup*> radio_groups;
  for (const ui::ControlRow& control : description_.controls) {
    // controls_.at needs the container to have been built by an earlier row; a container name not
    // built yet throws std::out_of_range.
    QWidget* parent =
        control.container == ui::kMainWindow ? widget_.data() : controls_.at(std::string(control.container));
    const Result<QWidget*> widget = CreateControl(control, parent, url_opener, radio_groups);
    if (!widget) return widget.error();
    SetUpControl(control, *widget.value());
  }
  // Stacking and the Tab chain are set only after the loop, because both need every control to
  // exist.
  StackAndChainControls();
  return {};
}

Result<void> QtWindow::BuildMainWidget() {
  const ui::WindowSettings& settings = description_.window;
  const QIcon icon(ResourcePath(settings.icon));
  // A QIcon made from a path that cannot be read has no sizes, so an empty list means the resource
  // is missing or undecodable.
  if (icon.availableSizes().isEmpty()) {
    return Error{0, "the window icon " + std::string(settings.icon) + " cannot be read"};
  }
  auto* main = new MainWidget(*this);
  widget_ = main;
  // Closing the window deletes the widget, after which widget_ is null and the methods that check
  // it do nothing.
  main->setAttribute(Qt::WA_DeleteOnClose);
  // Title bar, system menu, minimise and close buttons, but no maximise button; together with the
  // fixed size the user cannot resize the window.
  main->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  main->setWindowTitle(FromUtf8(settings.caption));
  main->setWindowIcon(icon);
  // Qt learns the frame only once the window is on screen, so the described outer size is
  // the client size at first; the creation handler's height formula absorbs the frame, and
  // FitOuterWidth takes it off the width once the window manager has told it.
  main->setFixedSize(settings.width, settings.height);
  // Without a primary screen the window keeps the position Qt gives it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const ui::Point corner =
        ui::CentredPosition(screen->geometry().width(), screen->geometry().height(), settings.width, settings.height);
    // The corner is relative to the screen, so the screen's own top-left corner is added for a
    // screen that does not start at the desktop's origin.
    main->move(screen->geometry().topLeft() + QPoint(corner.x, corner.y));
  }
  // The window filters its own events, so key presses while the window itself has focus also go
  // through FilterKey.
  main->installEventFilter(main);
  return {};
}

// Every widget is created with its container as parent, which owns it; adapters are registered in
// adapters_ under the control's name for the kinds that have one.
Result<QWidget*> QtWindow::CreateControl(const ui::ControlRow& control, QWidget* parent, UrlOpener& url_opener,
                                         std::map<QWidget*, QButtonGroup*>& radio_groups) {
  const QString caption = FromUtf8(control.caption);
  switch (control.kind) {
    case ControlKind::kPictureBox:
      return CreatePictureBox(control, parent);
    case ControlKind::kGroupBox:
      return new GroupFrame(caption, parent);
    case ControlKind::kShapeBox:
      return new QWidget(parent);
    case ControlKind::kLabel:
      return CreateLabel(control, parent);
    case ControlKind::kEditBox:
      return CreateEditBox(control, parent);
    case ControlKind::kButton: {
      auto* button = new QPushButton(caption, parent);
      // With both flags off no push button becomes a default button that Enter would press; Enter
      // is left to ClassifyKey.
      button->setAutoDefault(false);
      button->setDefault(false);
      return button;
    }
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton:
      return CreateToggle(control, parent, radio_groups);
    case ControlKind::kListBox: {
      auto* list = new QListWidget(parent);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setUniformItemSizes(true);
      // The delegate has the list as parent and is deleted with it.
      list->setItemDelegate(new ListRowDelegate(list));
      adapters_.Add(control.name, std::make_unique<QtListBox>(list));
      return list;
    }
    case ControlKind::kProgressBar: {
      auto* bar = new SegmentedProgressBar(parent);
      adapters_.Add(control.name, std::make_unique<QtProgressBar>(bar));
      return bar;
    }
    case ControlKind::kHyperlink: {
      auto* link = new LinkLabel(caption, std::string(control.target), url_opener, parent);
      SetTextColour(*link, control.text_color);
      return link;
    }
    case ControlKind::kCheckList:
    case ControlKind::kColumnList:
    case ControlKind::kTextView:
      // These kinds are built by CreateLibraryControl, which registers their adapters in adapters_
      // itself.
      return CreateLibraryControl(control, parent, adapters_);
  }
  // Reached only for a kind value outside the enumerators listed above.
  return Error{0, "the control " + std::string(control.name) + " is of no known kind"};
}

Result<QWidget*> QtWindow::CreatePictureBox(const ui::ControlRow& control, QWidget* parent) {
  // A null pixmap means the resource is missing or cannot be decoded.
  const QPixmap picture(ResourcePath(control.target));
  if (picture.isNull()) {
    return Error{0,
                 "the picture " + std::string(control.target) + " of " + std::string(control.name) + " cannot be read"};
  }
  auto* box = new PictureBox(parent);
  box->setPixmap(picture);
  const std::string name(control.name);
  // The name is copied into the callback, so a left press on the picture reports kLeftButtonDown
  // under that name.
  box->on_left_press = [this, name] { Report(name, ui::ControlEvent::kLeftButtonDown); };
  return box;
}

QWidget* QtWindow::CreateLabel(const ui::ControlRow& control, QWidget* parent) {
  auto* label = new PictureLabel(parent);
  // Plain text, so a caption that looks like markup is shown letter for letter.
  label->setTextFormat(Qt::PlainText);
  label->setText(ToDisplayLines(control.caption));
  label->setAutoFillBackground(true);
  label->setWordWrap(control.style & ui::kWordWrap);
  // A wrapping label starts at its top edge; a single-line one is centred vertically.
  label->setAlignment(control.style & ui::kWordWrap ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
  SetTextColour(*label, control.text_color);
  auto adapter = std::make_unique<QtLabel>(label);
  // The adapter keeps the caption in its CR LF form, while the widget shows it with "\n".
  adapter->RememberCaption(control.caption);
  adapters_.Add(control.name, std::move(adapter));
  return label;
}

QWidget* QtWindow::CreateEditBox(const ui::ControlRow& control, QWidget* parent) {
  const QString caption = FromUtf8(control.caption);
  if (control.style & ui::kMultiLine) {
    auto* edit = new QPlainTextEdit(parent);
    // The vertical scroll bar is always shown, and lines wrap at the widget's width, so no
    // horizontal scroll bar is needed.
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setReadOnly(control.style & ui::kReadOnly);
    edit->setPlainText(caption);
    adapters_.Add(control.name, std::make_unique<QtTextEdit>(edit));
    return edit;
  }
  auto* edit = new QLineEdit(caption, parent);
  edit->setReadOnly(control.style & ui::kReadOnly);
  adapters_.Add(control.name, std::make_unique<QtLineEdit>(edit));
  return edit;
}

QWidget* QtWindow::CreateToggle(const ui::ControlRow& control, QWidget* parent,
                                std::map<QWidget*, QButtonGroup*>& radio_groups) {
  const QString caption = FromUtf8(control.caption);
  QAbstractButton* button = control.kind == ControlKind::kCheckBox
                                ? static_cast<QAbstractButton*>(new QCheckBox(caption, parent))
                                : new QRadioButton(caption, parent);
  if (control.kind == ControlKind::kRadioButton) {
    // An explicit group per container: Qt's automatic exclusivity would let the lone radio
    // button of a container be cleared by a click.
    QButtonGroup*& group = radio_groups[parent];
    if (group == nullptr) group = new QButtonGroup(parent);
    group->addButton(button);
  }
  // In an exclusive group, checking a button unchecks the one checked before, so when several rows
  // of a container carry kChecked, the last of them stays checked.
  button->setChecked(control.style & ui::kChecked);
  // The check box sits on a group's top edge and must hide the frame line behind it.
  button->setAutoFillBackground(true);
  adapters_.Add(control.name, std::make_unique<QtToggle>(button));
  return button;
}

void QtWindow::SetUpControl(const ui::ControlRow& control, QWidget& widget) {
  // The object name is the described name, which MainWidget::eventFilter reads back to tell
  // FilterKey which control has the key.
  widget.setObjectName(FromUtf8(control.name));
  widget.setGeometry(control.geometry.left, control.geometry.top, control.geometry.width, control.geometry.height);
  // Only controls with kTabStop take focus, whether by Tab or by a click.
  widget.setFocusPolicy(control.style & ui::kTabStop ? Qt::StrongFocus : Qt::NoFocus);
  if (control.style & ui::kHandCursor) widget.setCursor(Qt::PointingHandCursor);
  if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
    const std::string name(control.name);
    // Push buttons, check boxes and radio buttons all report kClicked; the main widget as context
    // ends the connection when the window is deleted.
    QObject::connect(button, &QAbstractButton::clicked, widget_.data(),
                     [this, name] { Report(name, ui::ControlEvent::kClicked); });
  }
  widget.installEventFilter(widget_.data());
  // emplace does not overwrite, so for a duplicated name the first control stays in the map.
  controls_.emplace(control.name, &widget);
}

void QtWindow::StackAndChainControls() {
  // Qt stacks later siblings above earlier ones; the description lists the topmost first.
  for (auto it = description_.controls.rbegin(); it != description_.controls.rend(); ++it) {
    // With the description listing A, B, C, raising C, then B, then A leaves A on top and C at the
    // bottom.
    controls_.at(std::string(it->name))->raise();
  }
  const auto& order = description_.focus_order;
  // Each name is chained to the next: for {x, y, z} Tab goes x to y and y to z; fewer than two
  // names set nothing, and an unknown name throws std::out_of_range.
  for (std::size_t i = 1; i < order.size(); ++i) {
    QWidget::setTabOrder(controls_.at(std::string(order[i - 1])), controls_.at(std::string(order[i])));
  }
}

// Every control event reaches the program's handler through here.
void QtWindow::Report(std::string_view control, ui::ControlEvent event) {
  if (sink_) sink_(control, event);
  // Asked to close while the handler's task ran: now that the handler is done.
  if (close_requested_ && widget_) widget_->close();
}

bool QtWindow::IsFocusable(std::string_view name) const {
  const QWidget* widget = control(name);
  // isVisibleTo compares with the main window, so the answer does not depend on whether the window
  // itself is shown yet.
  return widget != nullptr && widget->isVisibleTo(widget_) && widget->isEnabled() &&
         widget->focusPolicy() != Qt::NoFocus;
}

// True stops the key; false lets the focused control handle it as usual.
bool QtWindow::FilterKey(std::string_view focused, const QKeyEvent& key) {
  const ui::KeyAction action = ui::ClassifyKey(description_, focused, ToKeyStroke(key));
  switch (action) {
    case ui::KeyAction::kPassToControl:
      return false;
    case ui::KeyAction::kFocusNext:
    case ui::KeyAction::kFocusPrevious: {
      const bool forward = action == ui::KeyAction::kFocusNext;
      // IsFocusable lets the search skip controls that are hidden, disabled or not tab stops.
      const std::string_view next = ui::NextFocusStop(description_, focused, forward,
                                                      [this](std::string_view name) { return IsFocusable(name); });
      if (QWidget* widget = control(next)) widget->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
    case ui::KeyAction::kRadioNext:
    case ui::KeyAction::kRadioPrevious: {
      const bool forward = action == ui::KeyAction::kRadioNext;
      const std::string_view next = ui::NextInRadioGroup(description_, focused, forward);
      // The next radio button is focused and clicked, which checks it and reports kClicked through
      // the connection made in SetUpControl; at the group's end, where next equals focused,
      // nothing happens but the key is still consumed.
      if (next != focused) {
        if (auto* button = qobject_cast<QAbstractButton*>(control(next))) {
          button->setFocus(Qt::OtherFocusReason);
          button->click();
        }
      }
      return true;
    }
    case ui::KeyAction::kClose:
      if (widget_) widget_->close();
      return true;
    case ui::KeyAction::kSwallow:
      return true;
  }
  // Reached only for an action outside the listed ones; the key then goes on to the control.
  return false;
}

void QtWindow::Show() {
  if (!widget_) return;
  // Activating the window leads to the WindowActivate event that MainWidget turns into the
  // first-activation report.
  widget_->showNormal();
  widget_->activateWindow();
}

QWidget* QtWindow::widget() const { return widget_.data(); }

QWidget* QtWindow::control(std::string_view name) const {
  const auto it = controls_.find(name);
  // Null for an unknown name, and also for a control whose widget has been deleted.
  return it == controls_.end() ? nullptr : it->second.data();
}

bool QtWindow::IsAlwaysOnTop() const { return widget_ && widget_->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void QtWindow::SetCaption(std::string_view utf8) {
  if (widget_) widget_->setWindowTitle(FromUtf8(utf8));
}

void QtWindow::FitOuterWidth() {
  if (!widget_ || widget_->windowHandle() == nullptr) return;
  const QMargins frame = widget_->windowHandle()->frameMargins();
  // With a described width of 800 and frame margins of 1 on each side the client width becomes
  // 798; while the margins are still zero the width stays 800.
  const int client = std::max(0, description_.window.width - frame.left() - frame.right());
  // Only a real change is applied, as this runs on every Show, Move and activation.
  if (widget_->width() != client) widget_->setFixedWidth(client);
}

int QtWindow::Height() const { return widget_ ? widget_->frameGeometry().height() : 0; }

int QtWindow::ClientHeight() const { return widget_ ? widget_->height() : 0; }

void QtWindow::SetHeight(int height) {
  if (!widget_) return;
  // The frame height is outer minus client: with outer 630 and client 600 it is 30, so
  // SetHeight(700) sets a client height of 670 and the outer height becomes 700.
  const int frame = widget_->frameGeometry().height() - widget_->height();
  // The top-left corner stays where it is: a resize does not move the window.
  widget_->setFixedSize(widget_->width(), std::max(0, ui::ClampWindowHeight(height) - frame));
}

void QtWindow::SetAlwaysOnTop(bool on) {
  if (!widget_) return;
  const Qt::WindowFlags flags = widget_->windowFlags().setFlag(Qt::WindowStaysOnTopHint, on);
  if (QWindow* handle = widget_->windowHandle()) {
    // Changing the flags of a shown QWidget hides and re-creates it, which would move and
    // activate it; telling the existing native window keeps it where and as it is.
    widget_->overrideWindowFlags(flags);
    handle->setFlags(flags);
  } else {
    // Before a native window exists nothing is on screen, so setting the flags directly has no
    // visible effect yet.
    widget_->setWindowFlags(flags);
  }
}

NativeHandle QtWindow::Handle() const { return reinterpret_cast<NativeHandle>(widget_.data()); }

void QtWindow::Destroy() {
  // deleteLater defers the deletion until control returns to the event loop, so this can be called
  // from a handler of this very window.
  if (widget_) widget_->deleteLater();
}

void QtWindow::SetFocus(std::string_view name) {
  if (QWidget* widget = control(name)) widget->setFocus(Qt::OtherFocusReason);
}

// Runs the events waiting now, so painting and queued calls can happen inside a long handler;
// input is delivered too unless a busy task's dropper is installed.
void QtWindow::ProcessPendingEvents() { QCoreApplication::processEvents(); }

// The work runs on a new thread while this thread runs a nested event loop, so the window goes on
// painting; input is dropped meanwhile, and a close request only sets close_requested_, which
// Report acts on after the handler.
void QtWindow::RunBusy(const std::function<void()>& work) {
  InputDropper dropper(widget_.data(), [this] { close_requested_ = true; });
  qApp->installEventFilter(&dropper);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QEventLoop loop;
  std::exception_ptr failure;
  // The lambda captures the locals by reference; they outlive the thread because it is joined
  // before the function returns.
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    // Queued: carried out once the loop below runs, even if the task ends before it starts.
    QMetaObject::invokeMethod(
        &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  // Returns once the queued quit posted by the worker runs.
  loop.exec();
  // The quit is the worker's last step, so the join waits only for the thread to end.
  worker.join();
  QApplication::restoreOverrideCursor();
  qApp->removeEventFilter(&dropper);
  // The cursor and the filter are restored before the task's exception is rethrown, so a failing
  // task does not leave input dropped.
  if (failure) std::rethrow_exception(failure);
}

// Same as RunBusy, except that the stop button keeps its input: its click handler runs on this
// thread inside the nested loop while the work goes on. An unknown stop name gives null, and then
// all input is dropped.
void QtWindow::RunBusyWithStop(const std::function<void()>& work, std::string_view stop_button,
                               std::string_view /*progress_label: QtLabel queues captions from other threads*/) {
  QWidget* stop = control(stop_button);
  InputDropperKeeping dropper(stop, widget_.data(), [this] { close_requested_ = true; });
  qApp->installEventFilter(&dropper);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The focus is remembered here, so it can be handed back after the task.
  QWidget* had_focus = QApplication::focusWidget();
  if (stop != nullptr) {
    // The button the keyboard can reach while the rest takes no input.
    stop->setCursor(Qt::ArrowCursor);
    stop->setFocus(Qt::OtherFocusReason);
  }
  QEventLoop loop;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(
        &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  QApplication::restoreOverrideCursor();
  qApp->removeEventFilter(&dropper);
  if (stop != nullptr) stop->unsetCursor();
  // The focus goes back where it was, unless it was on the stop button itself.
  if (had_focus != nullptr && had_focus != stop) had_focus->setFocus(Qt::OtherFocusReason);
  if (failure) std::rethrow_exception(failure);
}

std::string QtWindow::CaptureControlRect(std::string_view name) {
  const QWidget* widget = control(name);
  // Empty for an unknown name or a control without a container.
  if (widget == nullptr || widget->parentWidget() == nullptr) return {};
  // What the container paints under the control: the container and its other visible
  // children, the control itself included unless it is hidden.
  const QPixmap pixels = widget->parentWidget()->grab(widget->geometry());
  // The result is PNG bytes, or empty when the grab or the encoding fails.
  if (pixels.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!pixels.save(&buffer, "PNG")) return {};
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// These accessors hand over the adapters registered in adapters_ while the controls were built;
// what an unknown name does is up to adapters_.
Label& QtWindow::label(std::string_view name) { return adapters_.label(name); }
EditBox& QtWindow::edit_box(std::string_view name) { return adapters_.edit_box(name); }
Toggle& QtWindow::toggle(std::string_view name) { return adapters_.toggle(name); }
ProgressBar& QtWindow::progress_bar(std::string_view name) { return adapters_.progress_bar(name); }
ListBox& QtWindow::list_box(std::string_view name) { return adapters_.list_box(name); }
CheckList& QtWindow::check_list(std::string_view name) { return adapters_.check_list(name); }
ColumnList& QtWindow::column_list(std::string_view name) { return adapters_.column_list(name); }
TextView& QtWindow::text_view(std::string_view name) { return adapters_.text_view(name); }

}  // namespace velmora::platform
