#pragma once

#include "host/HostModule.h"

#include <QMainWindow>
#include <QPointer>

class QLabel;

// The host's main window: the loaded module's main form fills its central area, every change
// of that area's size goes to the module, and closing the window unloads the module.
class THostWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit THostWindow(THostModule& pModulo, QWidget* pPadre = nullptr);
    ~THostWindow() override;

    // Takes the window whose native id the module returned into the central area. Returns a
    // message when no window of this process has that id.
    std::optional<QString> Incrustar(QvWindowHandle pHandle);
    // Shows a failed load in place of the module, so the window still says what happened.
    void ShowError(const QString& pStMensaje);

    // The embedded module's form, or nullptr.
    QWidget* ModuleForm() const { return m_forma; }
    QWidget* ModuleArea() const { return m_area; }

protected:
    bool eventFilter(QObject* pObjeto, QEvent* pEvento) override;
    void closeEvent(QCloseEvent* pEvento) override;

private:
    void ForwardSize();
    void UnloadModule();

    THostModule& m_modulo;
    QWidget* m_area = nullptr;
    QLabel* m_aviso = nullptr;
    QPointer<QWidget> m_forma;
};
