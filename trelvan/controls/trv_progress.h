#pragma once
// TTrvProgress: the drop target in the middle of the main window. Idle look: an invitation to
// drop files naming the target folder. Uploading look: file name, a bar stretched from a
// picture, the percentage ("Procesando..." at 100 %) and the file size.
//
// The control only draws and reports clicks and the mouse entering and leaving; it never
// accepts drops itself, so drag events reach the window that holds it.

#include <QPixmap>
#include <QWidget>

class TTrvProgress : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QPixmap btnSetPNGdisabled READ pngIdle WRITE setPngIdle)
    Q_PROPERTY(QPixmap btnSetPNGProgress READ pngProgress WRITE setPngProgress)
    Q_PROPERTY(QPixmap btnSetPNGBar READ pngBar WRITE setPngBar)
    Q_PROPERTY(int MinValue READ minValue WRITE setMinValue)
    Q_PROPERTY(int MaxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int Progress READ progress WRITE setProgress)
public:
    static constexpr int kBarLeft = 14;
    static constexpr int kBarTop = 47;
    static constexpr int kBarFullWidth = 156;
    static constexpr int kBarHeight = 15;

    explicit TTrvProgress(QWidget* parent = nullptr);

    // Pictures: idle background, uploading background (both drawn at 0,0) and the bar.
    const QPixmap& pngIdle() const { return pngIdle_; }
    void setPngIdle(const QPixmap& picture);
    const QPixmap& pngProgress() const { return pngProgress_; }
    void setPngProgress(const QPixmap& picture);
    const QPixmap& pngBar() const { return pngBar_; }
    void setPngBar(const QPixmap& picture);

    int minValue() const { return minValue_; }
    void setMinValue(int value);  // Progress is not re-limited
    int maxValue() const { return maxValue_; }
    void setMaxValue(int value);  // Progress is not re-limited
    int progress() const { return progress_; }
    // Limited to MinValue..MaxValue; repaints only when the limited value changes.
    void setProgress(int value);

    bool isIdle() const { return idle_; }
    // true: idle look, hint shown, name, size and Progress cleared; false: uploading look,
    // hint suppressed.
    void setIdle(bool on);
    // Whether the tool tip (set by the window) may show; only in the idle look.
    bool showHint() const { return showHint_; }

    const QString& folderCaption() const { return folderCaption_; }
    void setFolderCaption(const QString& caption);

    // File being uploaded; writing does not repaint (the setIdle(false) that follows does).
    const QString& uploadName() const { return uploadName_; }
    void setUploadName(const QString& name) { uploadName_ = name; }
    qint64 uploadSize() const { return uploadSize_; }
    void setUploadSize(qint64 size) { uploadSize_ = size; }

    // What the looks show, derived from the state above.
    QString idleText() const;     // two lines: invitation, then `para subir a "folder"`
    int percent() const;          // Progress / MaxValue * 100, truncated; 0 when MaxValue is 0
    int barWidth() const;         // percent * 156 / 100, rounded half to even
    QString percentText() const;  // "Procesando..." at 100, "n%" above 0, else empty
    QString sizeText() const;     // size text of uploadSize

    QSize sizeHint() const override { return {250, 78}; }

    // What assistive technology reads as the control's name: the invitation and the folder
    // while idle, the file while uploading (its percentage is the control's accessible value).
    QString accessibleText() const;
    // Raises clicked as a click does (keyboard and assistive technology).
    Q_INVOKABLE void press();

Q_SIGNALS:
    void clicked();  // left button released over the enabled control
    void mouseEnter();
    void mouseLeave();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void paintIdle(QPainter& painter);
    void paintUploading(QPainter& painter);
    void setPicture(QPixmap& slot, const QPixmap& picture);
    // Tells assistive technology that the value or the name changed since they were these.
    void reportAccessibleChange(int oldPercent, const QString& oldName);

    QPixmap pngIdle_;
    QPixmap pngProgress_;
    QPixmap pngBar_;

    int minValue_ = 0;
    int maxValue_ = 100;
    int progress_ = 0;
    bool idle_ = true;
    bool showHint_ = true;
    bool leftPressed_ = false;
    QString uploadName_;
    QString folderCaption_;
    qint64 uploadSize_ = 0;
};
