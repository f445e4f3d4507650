/*
 * Builds the setup dialog from Qt widgets and carries calls between them and the setup logic.
 * Build registers its controls in one map by id; a user's action sends that id to the logic
 * through Command or Scroll, and the logic reads and changes the widgets through the view methods,
 * which look the id up again. An id that is unknown or names another kind of widget is skipped or
 * gives a neutral value. ShowSetupDialog ties it together: construct, InitDialog, show, then a
 * message loop that runs until a quit message, after which the logic's result is returned.
 */
#include "SetupDialogQt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "WinWindow.h"

namespace viewer {

namespace {

// The colour is packed with red in the lowest byte, so 0x336699 gives red 0x99, green 0x66 and
// blue 0x33. ToColorRef must keep the same order, or a picked colour would come back with red and
// blue swapped.
QColor FromColorRef(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
// Alpha is dropped and the top byte stays zero.
uint32_t ToColorRef(const QColor& c) {
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

// A colour swatch: a solid fill with a one-pixel black outline; a click
// picks its colour.
class Swatch : public QWidget {
public:
    // The logic is borrowed, not owned; it is a member of the dialog that is the swatch's parent.
    Swatch(int32_t id, SetupDialogLogic* logic, QWidget* parent) : QWidget(parent), mId(id), mLogic(logic) {
        setFixedSize(28, 18);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(Qt::black);
        // The colour is read from the logic at each paint and not kept here, so an update() is
        // enough to show a change.
        p.setBrush(FromColorRef(mLogic->SwatchColor(mId)));
        // A one-pixel pen draws its right and bottom edges just outside the rectangle's size, so
        // 27 x 17 fills the 28 x 18 widget exactly; the full rect would lose those two edges.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on the release and only inside the swatch, so dragging off before letting go
        // cancels the click, as with a button.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) mLogic->Command(mId);
    }

private:
    int32_t mId;
    SetupDialogLogic* mLogic;
};

}  // namespace

// The window hints leave a title bar without the default buttons. The logic receives this dialog
// as its view before Build has run, when the control map is still empty, so filling the controls
// has to wait for InitDialog.
SetupDialogQt::SetupDialogQt(const SetupDialogContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      mLogic(context, this),
      mEscapeReleased(!context.escapeMayBeHeld) {
    setWindowTitle("Vornex 2.0 Viewer");
    Build();
}

SetupDialogQt::~SetupDialogQt() = default;

// The widgets are mostly made without a parent; adding them to a layout that ends up on the dialog
// gives them one, and with it an owner. The map holds plain pointers and deletes nothing.
void SetupDialogQt::Build() {
    auto combo = [this](int32_t id) {
        auto* c = new QComboBox;
        c->setMinimumContentsLength(16);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // activated fires for a user's choice but not for setCurrentIndex, so SelectItem needs no
        // signal blocker. It also fires when the current item is chosen again.
        connect(c, &QComboBox::activated, this, [this, id](int) { mLogic.Command(id); });
        mControls[id] = c;
        return c;
    };
    auto toggle = [this](int32_t id, const char* caption) {
        auto* b = new QPushButton(caption);
        b->setCheckable(true);
        b->setFlat(false);
        // clicked comes after the button has flipped, so the logic already reads the new state
        // through IsChecked; setChecked does not emit it.
        connect(b, &QPushButton::clicked, this, [this, id] { mLogic.Command(id); });
        mControls[id] = b;
        return b;
    };
    auto browse = [this](int32_t id) {
        auto* b = new QToolButton;
        b->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
        b->setToolTip(SetupDialogLogic::kBrowseTitle);
        connect(b, &QToolButton::clicked, this, [this, id] { mLogic.Command(id); });
        mControls[id] = b;
        return b;
    };
    auto spin = [this](int32_t id) {
        auto* s = new QSpinBox;
        // valueChanged also fires for changes made by code, unlike the signals used above; this is
        // why SetSpinRange and SetSpinPos block signals.
        connect(s, &QSpinBox::valueChanged, this, [this, id](int) { mLogic.Scroll(id); });
        mControls[id] = s;
        return s;
    };
    auto text = [this](int32_t id) {
        auto* t = new QLineEdit;
        t->setReadOnly(true);  // only the spins set the values
        t->setMaximumWidth(90);
        mControls[id] = t;
        return t;
    };
    auto row = [](QGridLayout* g, int r, const char* label, QWidget* a, QWidget* b = nullptr) {
        g->addWidget(new QLabel(label), r, 0);
        g->addWidget(a, r, 1);
        if (b) g->addWidget(b, r, 2);
    };

    auto* graphics = new QGroupBox("Graphics");
    auto* gg = new QGridLayout(graphics);
    // Driver names are long and alike at their starts: the combo takes the
    // width of the longest.
    QComboBox* drivers = combo(IDC_DRIVER_LIST);
    drivers->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row(gg, 0, "Driver:", drivers);
    row(gg, 1, "Mode:", combo(IDC_MODE_LIST));
    row(gg, 2, "Refresh:", combo(IDC_REFRESH_LIST), toggle(IDC_WINDOWED, "Windowed Mode"));
    gg->addWidget(toggle(IDC_FSAA, "FSAA"), 3, 0);
    gg->addWidget(combo(IDC_FSAA_LIST), 3, 1);
    row(gg, 4, "Shaders:", combo(IDC_SHADERDIR_LIST), browse(IDC_SHADERDIR_BROWSE));

    auto* fx = new QGroupBox("Special FX");
    auto* fg = new QGridLayout(fx);
    fg->addWidget(new QLabel("Shader Level:"), 0, 0);
    auto* levels = new QHBoxLayout;
    const std::pair<int32_t, const char*> levelButtons[] = {{IDC_LEVEL_DX7, "DX7"},
                                                            {IDC_LEVEL_DX8, "DX8"},
                                                            {IDC_LEVEL_DX9, "DX9"},
                                                            {IDC_LEVEL_AUTO, "Auto"}};
    for (const auto& [id, caption] : levelButtons) {
        QPushButton* b = toggle(id, caption);
        // Exclusivity works among auto-exclusive buttons of the same parent, so the cast and
        // receive toggles in this group box stay independent. The checked level cannot be
        // unchecked directly; checking another one releases it.
        b->setAutoExclusive(true);
        levels->addWidget(b);
    }
    fg->addLayout(levels, 0, 1, 1, 3);
    fg->addWidget(new QLabel("Tex Detail:"), 1, 0);
    fg->addWidget(spin(IDC_DETAIL_SPIN), 1, 1);
    fg->addWidget(toggle(IDC_STATIC_CAST, "Static Cast"), 2, 0);
    fg->addWidget(toggle(IDC_MOVING_CAST, "Moving Cast"), 2, 1);
    fg->addWidget(toggle(IDC_MOVING_RECV, "Moving Recv"), 2, 2);

    auto* scene = new QGroupBox("Select Scene File");
    auto* sg = new QGridLayout(scene);
    sg->addWidget(combo(IDC_SCENEFILE_LIST), 0, 0, 1, 2);
    sg->addWidget(new QLabel("Scene File Directory:"), 1, 0, 1, 2);
    sg->addWidget(combo(IDC_SCENEDIR_LIST), 2, 0);
    sg->addWidget(browse(IDC_SCENEDIR_BROWSE), 2, 1);
    sg->addWidget(toggle(IDC_USEROOTDIR, "Root Path:"), 3, 0, 1, 2);
    sg->addWidget(combo(IDC_ROOTDIR_LIST), 4, 0);
    sg->addWidget(browse(IDC_ROOTDIR_BROWSE), 4, 1);

    auto* anim = new QGroupBox("Select Animation File");
    auto* ag = new QGridLayout(anim);
    ag->addWidget(combo(IDC_ANIMFILE_LIST), 0, 0);
    ag->addWidget(toggle(IDC_APPLYANIM, "Apply"), 0, 1);
    ag->addWidget(new QLabel("Animation"), 1, 0, 1, 2);
    ag->addWidget(combo(IDC_ANIMDIR_LIST), 2, 0);
    ag->addWidget(browse(IDC_ANIMDIR_BROWSE), 2, 1);

    auto* colors = new QGroupBox("Adjust Light Colors");
    auto* cg = new QGridLayout(colors);
    const char* columns[] = {"Dawn:", "Day:", "Dusk:", "Night:", "Sunny:", "Cloudy:"};
    cg->addWidget(new QLabel("Amb:"), 1, 0);
    cg->addWidget(new QLabel("Dir:"), 2, 0);
    for (int i = 0; i < 6; ++i) {
        cg->addWidget(new QLabel(columns[i]), 0, i + 1);
        for (int j = 0; j < 2; ++j) {
            // The table must list the columns in label order, the ambient entry before the direct
            // one. For "Night:" (i = 3) and "Dir:" (j = 1) the index is 7, and the swatch lands in
            // row 2, column 4.
            const int32_t id = kColorSwatches[2 * i + j].id;
            auto* s = new Swatch(id, &mLogic, this);
            mControls[id] = s;
            cg->addWidget(s, j + 1, i + 1);
        }
    }

    auto* move = new QGroupBox("Move");
    auto* mg = new QGridLayout(move);
    row(mg, 0, "Slow:", text(IDC_SLOW_TEXT), spin(IDC_SLOW_SPIN));
    row(mg, 1, "Fast:", text(IDC_FAST_TEXT), spin(IDC_FAST_SPIN));
    row(mg, 2, "Delay:", text(IDC_DELAY_TEXT), spin(IDC_DELAY_SPIN));

    auto* ok = new QPushButton("OK");
    // Enter presses OK unless another auto-default button has the focus.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { mLogic.Command(IDC_SETUP_OK); });
    mControls[IDC_SETUP_OK] = ok;
    auto* exitButton = new QPushButton("Exit");
    // Push buttons in a dialog are auto-default at first; without this, Enter would press Exit
    // while it has the focus.
    exitButton->setAutoDefault(false);
    connect(exitButton, &QPushButton::clicked, this, [this] { mLogic.Command(IDC_SETUP_EXIT); });
    mControls[IDC_SETUP_EXIT] = exitButton;
    // The information texts are set but not shown.
    for (int32_t id : {IDC_RATING_TEXT, IDC_SYSTEM_TEXT, IDC_VIDEO_TEXT}) {
        // The label joins no layout, so the dialog must be given as parent to own it.
        auto* label = new QLabel(this);
        // An explicit hide keeps the label hidden when the dialog is shown; otherwise it would
        // appear over the top left corner.
        label->hide();
        mControls[id] = label;
    }

    auto* grid = new QGridLayout;
    grid->addWidget(graphics, 0, 0);
    grid->addWidget(scene, 0, 1);
    grid->addWidget(fx, 1, 0);
    grid->addWidget(anim, 1, 1);
    grid->addWidget(colors, 2, 0);
    grid->addWidget(move, 2, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(ok);
    bottom->addStretch();
    bottom->addWidget(exitButton);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addLayout(bottom);
}

// Uses find because operator[] would add a null entry for an unknown id and could not be used in a
// const method.
QWidget* SetupDialogQt::Control(int32_t id) const {
    auto it = mControls.find(id);
    return it == mControls.end() ? nullptr : it->second;
}
// Gives null both for an unknown id and for a control of another kind, so callers need one check.
// Button and SpinBox work the same way.
QComboBox* SetupDialogQt::Combo(int32_t id) const {
    return dynamic_cast<QComboBox*>(Control(id));
}
QAbstractButton* SetupDialogQt::Button(int32_t id) const {
    return dynamic_cast<QAbstractButton*>(Control(id));
}
QSpinBox* SetupDialogQt::SpinBox(int32_t id) const {
    return dynamic_cast<QSpinBox*>(Control(id));
}

void SetupDialogQt::ClearItems(int32_t id) {
    if (QComboBox* c = Combo(id)) c->clear();
}
// Qt makes the first item added to an empty combo current, so a selection exists even before
// SelectItem.
void SetupDialogQt::AddItem(int32_t id, const std::string& text) {
    if (QComboBox* c = Combo(id)) c->addItem(QString::fromStdString(text));
}
// An index of -1 leaves nothing selected, the value SelectedItem then returns.
void SetupDialogQt::SelectItem(int32_t id, int32_t index) {
    if (QComboBox* c = Combo(id)) c->setCurrentIndex(index);
}
int32_t SetupDialogQt::SelectedItem(int32_t id) const {
    const QComboBox* c = Combo(id);
    return c ? c->currentIndex() : -1;
}
std::string SetupDialogQt::ItemText(int32_t id, int32_t index) const {
    const QComboBox* c = Combo(id);
    return c ? c->itemText(index).toStdString() : std::string();
}
int32_t SetupDialogQt::ItemCount(int32_t id) const {
    const QComboBox* c = Combo(id);
    return c ? c->count() : 0;
}
void SetupDialogQt::SetChecked(int32_t id, bool checked) {
    if (QAbstractButton* b = Button(id)) b->setChecked(checked);
}
bool SetupDialogQt::IsChecked(int32_t id) const {
    const QAbstractButton* b = Button(id);
    return b && b->isChecked();
}
void SetupDialogQt::SetEnabled(int32_t id, bool enabled) {
    if (QWidget* w = Control(id)) w->setEnabled(enabled);
}
void SetupDialogQt::SetText(int32_t id, const std::string& text) {
    // At most one of the two casts succeeds: the information texts are labels, the Move values
    // line edits.
    if (auto* label = dynamic_cast<QLabel*>(Control(id))) label->setText(QString::fromStdString(text));
    if (auto* edit = dynamic_cast<QLineEdit*>(Control(id))) edit->setText(QString::fromStdString(text));
}
void SetupDialogQt::SetSpinRange(int32_t id, int32_t low, int32_t high) {
    if (QSpinBox* s = SpinBox(id)) {
        // Narrowing the range can clamp the value, for example 50 to 10 for a range of 0 to 10.
        // Unblocked, that would call Scroll as if the user had turned the spin.
        const QSignalBlocker quiet(s);
        s->setRange(low, high);
    }
}
void SetupDialogQt::SetSpinPos(int32_t id, int32_t pos) {
    if (QSpinBox* s = SpinBox(id)) {
        const QSignalBlocker quiet(s);
        // A position outside the range is clamped, so SpinPos may return another value than the
        // one passed in.
        s->setValue(pos);
    }
}
int32_t SetupDialogQt::SpinPos(int32_t id) const {
    const QSpinBox* s = SpinBox(id);
    return s ? s->value() : 0;
}

// The colour is both the chooser's start value and its result; on cancel it is left as it was and
// false is returned.
bool SetupDialogQt::PickColor(uint32_t* colorref) {
    if (pickColorHook) return pickColorHook(colorref);
    const QColor chosen = QColorDialog::getColor(FromColorRef(*colorref), this);
    if (!chosen.isValid()) return false;
    *colorref = ToColorRef(chosen);
    return true;
}

// The path is output only: the chooser starts at the desktop whatever it holds, and a cancel, seen
// as an empty string, leaves it unchanged.
bool SetupDialogQt::BrowseFolder(std::string* path) {
    if (browseFolderHook) return browseFolderHook(path);
    const QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString chosen = QFileDialog::getExistingDirectory(this, SetupDialogLogic::kBrowseTitle, start);
    if (chosen.isEmpty()) return false;
    *path = chosen.toStdString();
    return true;
}

void SetupDialogQt::RepaintSwatches() {
    for (const ColorSwatch& s : kColorSwatches)
        if (QWidget* w = Control(s.id)) w->update();
}

// Ends the loop in ShowSetupDialog. The dialog is hidden, not destroyed, because the result is
// still read from it; hide does not go through closeEvent, so no second quit message is posted
// there.
void SetupDialogQt::Close() {
    PostQuitMessage(0);
    hide();
}

// QDialog calls this for Esc. The base version is not called, so Esc takes the same path as the
// Exit button and the logic decides what follows.
void SetupDialogQt::reject() {
    mLogic.Command(IDC_SETUP_EXIT);
}

// With escapeMayBeHeld set, a first Esc press is swallowed here, its release sets mEscapeReleased,
// and the next press passes to QDialog, which calls reject. Other keys go straight through.
void SetupDialogQt::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && (event->isAutoRepeat() || !mEscapeReleased)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void SetupDialogQt::keyReleaseEvent(QKeyEvent* event) {
    // X11 key repeat can produce releases too; those flagged as repeats do not count, since the
    // key is still down.
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) mEscapeReleased = true;
    QDialog::keyReleaseEvent(event);
}

void SetupDialogQt::closeEvent(QCloseEvent* event) {
    // A close from the window manager ends the loop with the outcome
    // unchanged, so the dialog comes back.
    if (isVisible() && mLogic.Result() == 1) PostQuitMessage(0);
    // QDialog's own closeEvent is not called, because it would call reject and turn a window
    // manager's close into Exit.
    event->accept();
}

int32_t ShowSetupDialog(const SetupDialogContext& context, const std::function<void(SetupDialogQt&)>& hook) {
    if (!QApplication::instance()) vxwin::HasDisplay();  // starts Qt as the window layer does
    // Widgets need a running QApplication, so the dialog may only be made after the check above.
    SetupDialogQt dialog(context);
    // Needs the controls made by the constructor, and comes before show so that the dialog does
    // not appear unfilled.
    dialog.Logic().InitDialog();
    dialog.show();
    // The hook may already close the dialog: the quit message it posts waits in the queue and ends
    // the loop below.
    if (hook) hook(dialog);
    MSG msg;
    // GetMessageA returns 0 for a quit message and -1 for an error; both end the loop. Hiding the
    // dialog alone does not.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return dialog.Logic().Result();
}

}  // namespace viewer
