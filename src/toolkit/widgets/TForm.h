#pragma once

#include "toolkit/widgets/TComponent.h"
#include "toolkit/widgets/TDialogs.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QEventLoop;

namespace qv {

// A form of the suite: a top-level window that owns its components in creation order,
// raises OnCreate once after construction, OnShow on every showing, OnResize, and with
// KeyPreview sees every typed character before the focused control.
// Where a form opens: where its geometry puts it, or centred over the window it belongs to.
enum class TPosition { poDesigned, poOwnerFormCenter };

class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr, const QString& name = QString());
    ~TForm() override;

    // Builds a form and raises its creation. A failure of the creation frees the form and
    // reaches the caller, so no half-built form is left behind.
    template <class T, class... Args> static std::unique_ptr<T> Create(Args&&... args) {
        auto form = std::make_unique<T>(std::forward<Args>(args)...);
        form->DoCreate();
        return form;
    }
    // Raises OnCreate; for forms built without Create.
    void DoCreate();

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnResize;
    TKeyPressEvent OnKeyPress;
    bool KeyPreview = false;

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    void SetClientSize(int width, int height) { resize(width, height); }
    int HelpContext = 0;
    // Applied each time the form is shown modally, so it opens over its owner where that is now.
    TPosition Position = TPosition::poDesigned;

    // Owned components in creation order, whatever panel holds them.
    int ComponentCount() const;
    QObject* Components(int index) const;
    void AddComponent(QObject* component);

    // The control that has the focus inside this form (or will have it when shown).
    QWidget* ActiveControl() const;
    void SetActiveControl(QWidget* control);
    // Moves the focus to the next (or previous) control in tab order, as Tab does.
    void SelectNext(bool forward = true);
    // The controls Tab visits, in the form's reading order: line by line from the top, left to
    // right, each container's controls where the container stands. Hidden and disabled
    // controls, and those lying wholly outside the area their parent shows, take no focus.
    std::vector<QWidget*> TabOrder() const;

    // Shows the form modally through the dialog seam and returns its modal result.
    int ShowModal();
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result);
    // The desktop's modal loop, used by the seam's default handler.
    int RunModalLoop();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(class QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceForShowing();
    bool BelongsToForm(QObject* watched) const;
    bool PreviewKey(QObject* receiver, class QKeyEvent* event);

    std::vector<QPointer<QObject>> m_components;
    int m_modalResult = mrNone;
    bool m_inModal = false;
    bool m_resending = false;
    QEventLoop* m_loop = nullptr;
};

} // namespace qv
