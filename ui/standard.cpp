/*
 * Puts Qt's ready-made dialogs on screen for a running dialog and turns their answers into UTF-8
 * strings and flags. The mouse capture is dropped before a window shows, so its control is told of
 * the loss before another event loop takes the input. Choosers and questions block until answered;
 * the progress window lives as long as its object and relies on Update to turn the event loop
 * meanwhile.
 */
#include "ui/standard.h"

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>

#include "ui/internal.h"
#include "ui/window.h"

namespace ui {

namespace {

QString Q(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string S(const QString& text)
{
    return text.toUtf8().toStdString();
}

}  // namespace

std::string ChooseFolder(const Dialog& owner, const std::string& title, const std::string& start)
{
    detail::LoseCapture();
    return S(QFileDialog::getExistingDirectory(owner.Window(), Q(title), Q(start),
                                               QFileDialog::ShowDirsOnly |
                                                   QFileDialog::DontUseNativeDialog));
}

std::string ChooseFileToOpen(const Dialog& owner, const std::string& title,
                             const std::string& start, const std::string& filter)
{
    detail::LoseCapture();
    return S(QFileDialog::getOpenFileName(owner.Window(), Q(title), Q(start), Q(filter), nullptr,
                                          QFileDialog::DontUseNativeDialog));
}

bool ChooseItem(const Dialog& owner, const std::string& title, const std::string& label,
                const std::vector<std::string>& items, std::size_t* chosen)
{
    detail::LoseCapture();
    QStringList list;
    for (const std::string& item : items)
        list << Q(item);
    bool ok = false;
    const QString answer =
        QInputDialog::getItem(owner.Window(), Q(title), Q(label), list, 0, false, &ok);
    if (!ok)
        return false;
    // The answer comes back as text, so equal items can't be told apart: with A, B, A, picking the
    // last gives 0.
    const qsizetype index = list.indexOf(answer);
    if (index < 0)
        return false;
    *chosen = static_cast<std::size_t>(index);
    return true;
}

bool AskText(const Dialog& owner, const std::string& title, const std::string& label,
             std::string* text)
{
    detail::LoseCapture();
    bool ok = false;
    const QString answer =
        QInputDialog::getText(owner.Window(), Q(title), Q(label), QLineEdit::Normal, Q(*text), &ok);
    // On cancel *text keeps its starting value; an accepted empty line clears it and still gives
    // true.
    if (ok)
        *text = S(answer);
    return ok;
}

bool AskYesNo(const Dialog& owner, const std::string& text, const std::string& details)
{
    detail::LoseCapture();
    QMessageBox box(QMessageBox::Question, Q(AppName()), Q(text),
                    QMessageBox::Yes | QMessageBox::No, owner.Window());
    box.setDefaultButton(QMessageBox::No);
    if (!details.empty())
        box.setDetailedText(Q(details));
    return box.exec() == QMessageBox::Yes;
}

struct ProgressWindow::Impl {
    QProgressDialog dialog;
    explicit Impl(QWidget* owner) : dialog(owner) {}
};

// The owner's window must outlive this object: a Qt parent deletes its children, and this one is a
// member of Impl.
ProgressWindow::ProgressWindow(const Dialog& owner, const std::string& title)
    : impl_(std::make_unique<Impl>(owner.Window()))
{
    detail::LoseCapture();
    impl_->dialog.setWindowTitle(Q(title));
    // Wide enough for the whole title beside the frame's buttons, and for a line of text.
    constexpr int kFrameButtons = 160;
    constexpr int kLeastWidth = 380;
    const int titleWidth =
        QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(Q(title));
    // A title 300 pixels wide gives 300 * 3 / 2 + 160 = 610; one of 100 gives 310, so 380 is used.
    impl_->dialog.setMinimumWidth(std::max(kLeastWidth, titleWidth * 3 / 2 + kFrameButtons));
    impl_->dialog.setWindowModality(Qt::WindowModal);
    impl_->dialog.setCancelButtonText(QStringLiteral("Cancel"));
    // Left on, these two would reset and hide the window at the maximum, while the caller may
    // still be working.
    impl_->dialog.setAutoClose(false);
    impl_->dialog.setAutoReset(false);
    impl_->dialog.setMinimumDuration(0);
    impl_->dialog.setRange(0, 1);
    impl_->dialog.setValue(0);
    impl_->dialog.show();
    QCoreApplication::processEvents();
}

// Defined here because unique_ptr needs the complete Impl to delete it.
ProgressWindow::~ProgressWindow() = default;

bool ProgressWindow::Update(int done, int total, const std::string& text)
{
    // A total of zero or less leaves the bar alone; 7 of 5 shows as 5.
    if (total > 0) {
        impl_->dialog.setMaximum(total);
        impl_->dialog.setValue(done < total ? done : total);
    }
    if (!text.empty())
        impl_->dialog.setLabelText(Q(text));
    // Paints the step and takes a click on Cancel. Other queued events run too, so handlers may be
    // entered in the middle of the caller's work.
    QCoreApplication::processEvents();
    return !impl_->dialog.wasCanceled();
}

bool ProgressWindow::Cancelled() const
{
    // Turns no event loop itself, so it knows only of clicks already handled.
    return impl_->dialog.wasCanceled();
}

}  // namespace ui
