#include "engine/CameraFrameDiagnostics.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "platform/capture/CaptureDevice.h"

namespace vantory {

namespace {
const char* primariesName(ColorPrimaries p) {
    switch (p) {
        case ColorPrimaries::bt709: return "ITU_R_709_2";
        case ColorPrimaries::bt601: return "ITU_R_601_4";
        default: return nullptr;
    }
}
}  // namespace

std::string CameraFrameDiagnostics::attachmentsText(const ColorAttachments& a) {
    std::string text;
    auto add = [&](const char* key, ColorPrimaries p) {
        if (const char* name = primariesName(p)) text += (text.empty() ? "" : ", ") + std::string(key) + " = " + name;
    };
    add("ColorPrimaries", a.primaries);
    add("TransferFunction", a.transfer);
    add("YCbCrMatrix", a.matrix);
    return text.empty() ? "none" : "{" + text + "}";
}

struct CameraFrameDiagnostics::Entries {
    std::vector<QJsonObject> records;
};

CameraFrameDiagnostics::CameraFrameDiagnostics(std::string directory)
    : directory_(std::move(directory)), entries_(std::make_unique<Entries>()) {}

CameraFrameDiagnostics::~CameraFrameDiagnostics() = default;

Result<std::shared_ptr<CameraFrameDiagnostics>> CameraFrameDiagnostics::create(const std::string& directory) {
    QFileInfo info(QString::fromStdString(directory));
    if (info.exists() && !info.isDir()) {
        return Error("The folder \u201c" + directory + "\u201d couldn\u2019t be created because a file with the same name exists.");
    }
    if (!QDir().mkpath(QString::fromStdString(directory))) {
        return Error("The folder \u201c" + directory + "\u201d couldn\u2019t be created.");
    }
    return std::shared_ptr<CameraFrameDiagnostics>(new CameraFrameDiagnostics(directory));
}

void CameraFrameDiagnostics::inspect(const SampleBufferRef& source, const SampleBufferRef& output,
                                     MediaTime sessionStartTime, const CaptureDevice* device,
                                     const std::string& sessionPreset,
                                     const std::map<std::string, std::string>& videoSettings) {
    if (!output) return;
    const MediaTime t = output->presentationTime();
    if (!t.isValid()) return;
    if (!firstTime_.isValid()) firstTime_ = t;
    const double elapsed = (t - firstTime_).seconds();
    const int i = nextSnapshot_;
    if (i >= static_cast<int>(snapshotTimes_.size())) return;
    if (elapsed < snapshotTimes_[static_cast<size_t>(i)]) return;
    if (!source || !source->pixelBuffer() || !output->pixelBuffer()) return;  // the next frame tries again
    nextSnapshot_ = i + 1;

    PixelBufferRef in = source->pixelBuffer();
    PixelBufferRef out = output->pixelBuffer();
    QJsonObject record;
    record["index"] = i;
    record["movie_time_seconds"] = (t - sessionStartTime).seconds();
    record["clock_reference"] = "writer_session_start";
    record["elapsed_video_seconds"] = elapsed;
    record["writer_session_start_seconds"] = sessionStartTime.seconds();
    record["sample_pts_seconds"] = t.seconds();
    record["source_width"] = in->width();
    record["source_height"] = in->height();
    record["source_pixel_format"] = static_cast<qint64>(kPixelFormatBGRA);  // frames reach us as BGRA
    record["output_width"] = out->width();
    record["output_height"] = out->height();
    const CaptureDeviceFormat active = device ? device->activeFormat() : CaptureDeviceFormat{};
    record["device_name"] = QString::fromStdString(device ? device->localizedName() : std::string());
    record["active_format_width"] = active.width;
    record["active_format_height"] = active.height;
    record["session_preset"] = QString::fromStdString(sessionPreset);
    QJsonObject settings;
    for (const auto& [k, v] : videoSettings) settings[QString::fromStdString(k)] = QString::fromStdString(v);
    record["video_settings"] = settings;
    // This platform has no system-wide video effects.
    record["portrait_enabled"] = false;
    record["portrait_active"] = device && device->portraitEffectActive();
    record["studio_light_enabled"] = false;
    record["studio_light_active"] = device && device->studioLightActive();
    record["background_replacement_enabled"] = false;
    record["background_replacement_active"] = device && device->backgroundReplacementActive();
    record["center_stage_enabled"] = false;
    record["center_stage_active"] = device && device->centerStageActive();
    record["source_attachments"] = QString::fromStdString(attachmentsText(in->attachments));
    record["output_attachments"] = QString::fromStdString(attachmentsText(out->attachments));

    queue_.async([this, i, in, out, record] {
        const std::string stem = "frame-" + std::to_string(i);
        Status s = writePNG(*in, stem + "-source.png");
        if (s) s = writePNG(*out, stem + "-preencode.png");
        if (!s) {
            failure_ = s.error();
            return;
        }
        entries_->records.push_back(record);
    });
}

Status CameraFrameDiagnostics::writePNG(const PixelBuffer& pixels, const std::string& name) const {
    QImage wrapped(pixels.data(), pixels.width(), pixels.height(), static_cast<qsizetype>(pixels.bytesPerRow()),
                   QImage::Format_ARGB32_Premultiplied);
    QImage rgba = wrapped.convertToFormat(QImage::Format_RGBA8888);
    const std::string path = directory_ + "/" + name;
    if (!rgba.save(QString::fromStdString(path), "PNG")) {
        return Error("The file \u201c" + name + "\u201d couldn\u2019t be saved in the folder \u201c" + directory_ + "\u201d.");
    }
    return Status::success();
}

void CameraFrameDiagnostics::finish(std::function<void(Result<int>)> completion) {
    queue_.async([this, completion = std::move(completion)] {
        if (failure_) return completion(*failure_);
        const size_t n = entries_->records.size();
        if (n != snapshotTimes_.size()) {
            return completion(Error("Expected three paired snapshots; captured " + std::to_string(n) + ".", 1));
        }
        QJsonArray array;
        for (const auto& e : entries_->records) array.append(e);  // QJsonObject keeps its keys sorted
        QSaveFile file(QString::fromStdString(directory_ + "/frames.json"));
        const QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Indented);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            return completion(Error("The file \u201cframes.json\u201d couldn\u2019t be saved in the folder \u201c" +
                                    directory_ + "\u201d."));
        }
        completion(static_cast<int>(n));
    });
}

}  // namespace vantory
