#include "Sinal.h"
#include <QApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>
#include <alsa/asoundlib.h>
#include <cmath>
#include <vector>

namespace
{
constexpr unsigned kRate = 22050;

struct Nota {
    double hz;
    int ms;
};

// Found: one short high note. Registered elsewhere: two rising notes. Already scanned: three
// quick level notes. Unknown: four falling low notes, long enough to stop the clerk.
std::vector<Nota> tune(contagem::Resposta r)
{
    using contagem::Resposta;
    switch (r) {
    case Resposta::Aqui:
        return {{1318.5, 110}};
    case Resposta::OutraUnidade:
        return {{659.3, 120}, {987.8, 180}};
    case Resposta::JaLido:
        return {{880, 70}, {880, 70}, {880, 70}};
    case Resposta::Desconhecido:
        break;
    }
    return {{392, 150}, {330, 150}, {262, 150}, {196, 300}};
}

// Sine notes with a few milliseconds of fade at both ends (no clicks) and a short rest after each.
std::vector<short> samples(const std::vector<Nota> &notas)
{
    std::vector<short> out;
    for (const Nota &n : notas) {
        const int len = int(kRate * n.ms / 1000), fade = int(kRate * 0.005);
        for (int i = 0; i < len; ++i) {
            const double env = std::min({1.0, double(i) / fade, double(len - i) / fade});
            out.push_back(short(9000 * env * std::sin(2 * M_PI * n.hz * i / kRate)));
        }
        out.insert(out.end(), size_t(kRate * 0.04), 0);
    }
    return out;
}

void silencioso(const char *, int, const char *, int, const char *, ...) {}

bool toca(const std::vector<short> &pcm)
{
    snd_lib_error_set_handler(silencioso); // no card is an ordinary case, not an error to print
    snd_pcm_t *h = nullptr;
    if (snd_pcm_open(&h, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return false;
    bool ok = snd_pcm_nonblock(h, 0) >= 0 &&
              snd_pcm_set_params(h, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1, 100000) >= 0;
    snd_pcm_uframes_t feito = 0;
    while (ok && feito < pcm.size()) {
        snd_pcm_sframes_t n = snd_pcm_writei(h, pcm.data() + feito, pcm.size() - feito);
        if (n < 0)
            n = snd_pcm_recover(h, int(n), 1);
        if (n < 0)
            ok = false;
        else
            feito += snd_pcm_uframes_t(n);
    }
    if (ok)
        snd_pcm_drain(h);
    snd_pcm_close(h);
    return ok;
}

void sino(int vezes)
{
    QApplication::beep();
    for (int i = 1; i < vezes; ++i)
        QTimer::singleShot(180 * i, qApp, [] { QApplication::beep(); });
}
} // namespace

namespace sinal
{
void toca(contagem::Resposta r)
{
    const std::vector<Nota> notas = tune(r);
    const int n = int(notas.size()); // the bell rings once per note
    // Opening the card can take a while (a sound server answers first): never on the screen's thread.
    QThreadPool::globalInstance()->start([pcm = samples(notas), n] {
        if (!::toca(pcm))
            QMetaObject::invokeMethod(
                qApp, [n] { sino(n); }, Qt::QueuedConnection);
    });
}
} // namespace sinal
