#pragma once
// Plays one sound file at a time through Qt Multimedia. A new sound stops
// the one still playing; playing does not wait for the sound's end. A
// missing or unreadable file plays nothing and reports nothing.

#include <QObject>
#include <QString>

class QSoundEffect;

class SoundPlayer : public QObject {
    Q_OBJECT
public:
    explicit SoundPlayer(QObject* parent = nullptr);
    ~SoundPlayer() override;

    void play(const QString& file);
    void stop();

    // The file started last and the number of starts (for the window's checks).
    QString lastStarted() const { return lastStarted_; }
    int starts() const { return starts_; }
    // The sound started last is playing (its file loaded, or still loading).
    bool isPlaying() const;
    // Its file could not be read as a sound.
    bool failed() const;

private:
    QSoundEffect* effect_ = nullptr;
    QString lastStarted_;
    int starts_ = 0;
};
