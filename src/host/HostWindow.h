#pragma once

#include "host/HostModule.h"

#include <QMainWindow>
#include <QPointer>

class QLabel;

// The host's main window: the loaded module's main form fills its central area, every change
// of that area's size goes to the module, and closing the window unloads the module.
class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HostWindow(HostModule& hostModule, QWidget* parent = nullptr);
    ~HostWindow() override;

    // Takes the window whose native id the module returned into the central area. Returns a
    // message when no window of this process has that id.
    std::optional<QString> Embed(QvWindowHandle handle);
    // Shows a failed load in place of the module, so the window still says what happened.
    void ShowError(const QString& message);

    // The embedded module's form, or nullptr.
    QWidget* ModuleForm() const { return m_form; }
    QWidget* ModuleArea() const { return m_area; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ForwardSize();
    void UnloadModule();

    HostModule& m_module;
    QWidget* m_area = nullptr;
    QLabel* m_notice = nullptr;
    QPointer<QWidget> m_form;
};
