#include "shell/NewSound.h"

#include "engine/SXRegistry.h"
#include "platform/registry/Registry.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <cmath>

namespace {

constexpr const char* kKey = "New Sound";

} // namespace

NewSoundSettings LoadNewSoundSettings()
{
    NewSoundSettings s;
    try {
        SXRegistry key(kKey);
        const int channels = key.ReadInteger("Channels", 2);
        const int rate = key.ReadInteger("Rate", 44100);
        const double seconds = key.ReadFloat("Length", 60.0);
        if (channels == 1 || channels == 2)
            s.Channels = channels;
        if (rate >= 1000 && rate <= 192000)
            s.Rate = rate;
        if (std::isfinite(seconds) && seconds >= 0 && seconds <= 1000000)
            s.Seconds = seconds;
    } catch (const Registry::Error&) {
    }
    return s;
}

void SaveNewSoundSettings(const NewSoundSettings& settings)
{
    try {
        SXRegistry key(kKey);
        key.WriteInteger("Channels", settings.Channels);
        key.WriteInteger("Rate", settings.Rate);
        key.WriteFloat("Length", settings.Seconds);
    } catch (const Registry::Error&) {
    }
}

bool AskNewSound(QWidget* owner, NewSoundSettings& settings)
{
    QDialog dialog(owner);
    dialog.setWindowTitle(QStringLiteral("新建声音"));
    auto* form = new QFormLayout(&dialog);
    auto* channel = new QComboBox(&dialog);
    channel->addItems({QStringLiteral("1 (单声道)"), QStringLiteral("2 (立体声)")});
    channel->setCurrentIndex(settings.Channels - 1);
    auto* rate = new QSpinBox(&dialog);
    rate->setRange(1000, 192000);
    rate->setValue(settings.Rate);
    rate->setSuffix(QStringLiteral(" Hz"));
    auto* time = new QDoubleSpinBox(&dialog);
    time->setRange(0, 1000000);
    time->setDecimals(3);
    time->setValue(settings.Seconds);
    time->setSuffix(QStringLiteral(" s"));
    form->addRow(QStringLiteral("声道:"), channel);
    form->addRow(QStringLiteral("采样率:"), rate);
    form->addRow(QStringLiteral("长度:"), time);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    settings.Channels = channel->currentIndex() + 1;
    settings.Rate = rate->value();
    settings.Seconds = time->value();
    SaveNewSoundSettings(settings);
    return true;
}
