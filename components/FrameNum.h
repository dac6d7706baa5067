// A value shown as one row of a settings form: a prompt, a fader with a ruler under it and a number
// field. The field and the fader follow each other; the fader takes whatever width the row leaves.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

class QLabel;
class TDogAxis;
class TFader;
class TNumEdit;

// The field label quoted in a field's messages: the caption up to its first "(", without the one blank
// before it; the whole caption when it has no "(" or starts with one.
std::string FieldLabelOfCaption(const std::string& caption);

class TNumFrame : public QWidget {
    Q_OBJECT
public:
    explicit TNumFrame(QWidget* owner = nullptr);
    ~TNumFrame() override;

    QLabel* Prompt;
    TFader* Fader;
    TDogAxis* Ruler;
    TNumEdit* ValueEdit;
    std::function<void()> OnChange;

    const QString& Caption() const { return caption_; }
    // The prompt shows the caption; the field quotes it (see FieldLabelOfCaption) in its messages.
    void SetCaption(const QString& caption);

    // The field's limited value; writing moves the fader without notification.
    virtual double Value();
    virtual void SetValue(double v);
    // The bounds live in the field, the fader and the ruler alike.
    double Min() const;
    void SetMin(double v);
    double Max() const;
    void SetMax(double v);
    double Line() const;
    void SetLine(double step);
    double Page() const;
    void SetPage(double step);
    int Decimal() const;
    void SetDecimal(int decimals);

    int PromptWidth() const;
    void SetPromptWidth(int w);
    int ValueWidth() const;
    virtual void SetValueWidth(int w);

    // The frame, its prompt, field and fader follow; the ruler keeps its own state.
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled);

protected:
    // The field's change notification: fires OnChange.
    virtual void ValueEditChange();
    void resizeEvent(QResizeEvent* event) override;

private:
    QString caption_;
};
