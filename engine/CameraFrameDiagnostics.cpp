/*
 * Takes three paired snapshots of a camera take and reports them as PNG files plus one JSON list.
 * inspect runs per frame, decides whether the next snapshot is due and gathers its record, then
 * leaves the slow file writes to a serial queue. finish queues its own job behind those writes, so
 * by then the failure and the records are settled. The records and the failure are touched only on
 * that queue, while the first frame time and the snapshot counter belong to inspect's caller.
 */
#include "engine/CameraFrameDiagnostics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

#include "platform/capture/CaptureDevice.h"
#include "platform/core/Files.h"
#include "platform/image/PngFile.h"

namespace vantory {

namespace {
// The system's words for a failed write ("No space left on device."), else the whole message.
std::string reason(const Error& e) { return e.code > 0 ? std::string(std::strerror(e.code)) + "." : e.message; }

// A null name makes attachmentsText leave that entry out.
const char* primariesName(ColorPrimaries p) {
    switch (p) {
        case ColorPrimaries::bt709: return "ITU_R_709_2";
        case ColorPrimaries::bt601: return "ITU_R_601_4";
        default: return nullptr;
    }
}
}  // namespace

// With BT.709 primaries and matrix but another transfer value, the text is "{ColorPrimaries =
// ITU_R_709_2, YCbCrMatrix = ITU_R_709_2}".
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

// Defined here so that the header needs no Qt JSON types. The constructor and destructor must stay
// below this point, because unique_ptr needs the complete type to delete it.
struct CameraFrameDiagnostics::Entries {
    std::vector<QJsonObject> records;
};

CameraFrameDiagnostics::CameraFrameDiagnostics(std::string directory)
    : directory_(std::move(directory)), entries_(std::make_unique<Entries>()) {}

CameraFrameDiagnostics::~CameraFrameDiagnostics() = default;

Result<std::shared_ptr<CameraFrameDiagnostics>> CameraFrameDiagnostics::create(const std::string& directory) {
    // The system's reason stays in the sentence ("Permission denied", "Not a directory").
    if (Status made = makeFolders(directory); !made) return made.error();
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<CameraFrameDiagnostics>(new CameraFrameDiagnostics(directory));
}

void CameraFrameDiagnostics::inspect(const SampleBufferRef& source, const SampleBufferRef& output,
                                     MediaTime sessionStartTime, const CaptureDevice* device,
                                     const std::string& sessionPreset,
                                     const std::map<std::string, std::string>& videoSettings) {
    if (!output) return;
    const MediaTime t = output->presentationTime();
    if (!t.isValid()) return;
    // Snapshot times count from the first valid output frame, not from the session start. With a
    // session start at 10.0 s and a first frame at 10.5 s, the first snapshot falls due at 12.5 s,
    // with 2.0 s elapsed and a movie time of 2.5 s.
    if (!firstTime_.isValid()) firstTime_ = t;
    const double elapsed = (t - firstTime_).seconds();
    const int i = nextSnapshot_;
    if (i >= static_cast<int>(snapshotTimes_.size())) return;
    // One call takes at most one snapshot. If frames jump from 1.9 s to 6.5 s, the next three
    // usable frames take snapshots 0, 1 and 2 in turn.
    if (elapsed < snapshotTimes_[static_cast<size_t>(i)]) return;
    if (!source || !source->pixelBuffer() || !output->pixelBuffer()) return;  // the next frame tries again
    // Advanced before the write is queued, so a snapshot whose write fails is not taken again.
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
    // Frames reach us as BGRA; reports spell a FourCC with its first character highest.
    record["source_pixel_format"] = static_cast<qint64>(fourCCNumber(kPixelFormatBGRA));
    record["output_width"] = out->width();
    record["output_height"] = out->height();
    // Without a device the record keeps its full set of keys, with an empty name, the default
    // format's size and inactive effects.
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

    // The record is complete before this point, so the job never reads the device or the
    // capture-side fields from the diagnostics queue.
    queue_.async([this, i, in, out, record] {
        const std::string stem = "frame-" + std::to_string(i);
        Status s = writePNG(*in, stem + "-source.png");
        if (s) s = writePNG(*out, stem + "-preencode.png");
        if (!s) {
            failure_ = s.error();
            return;
        }
        // Reached only when both images are saved, so the number of records is the number of
        // complete pairs.
        entries_->records.push_back(record);
    });
}

Status CameraFrameDiagnostics::writePNG(const PixelBuffer& pixels, const std::string& name) const {
    if (Status saved = PngFile::write(pixels, directory_ + "/" + name); !saved) {
        // The new message adds the file and folder, while the original error code is kept for the
        // caller.
        return Error("The file \u201c" + name + "\u201d couldn\u2019t be saved in the folder \u201c" + directory_ + "\u201d: " +
                         reason(saved.error()),
                     saved.error().code);
    }
    return Status::success();
}

void CameraFrameDiagnostics::finish(std::function<void(Result<int>)> completion) {
    queue_.async([this, completion = std::move(completion)] {
        // Tested before the count, since a failed write also leaves a record short and the real
        // cause would be hidden behind the count message.
        if (failure_) return completion(*failure_);
        const size_t n = entries_->records.size();
        if (n != snapshotTimes_.size()) {
            // A take that ends after 5 s has only the snapshots for 2 s and 4 s, so it reports 2
            // captured and writes no frames.json. The PNG files already saved stay in the folder.
            return completion(Error("Expected three paired snapshots; captured " + std::to_string(n) + ".", 1, kErrorDomain));
        }
        QJsonArray array;
        for (const auto& e : entries_->records) array.append(e);  // QJsonObject keeps its keys sorted
        const QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Indented);
        // Checked to the disk before it replaces anything: a full disk is a failure, not a cut file.
        if (Status saved = writeFileAtomically(directory_ + "/frames.json", std::string_view(text.constData(), size_t(text.size())));
            !saved) {
            return completion(Error("The file \u201cframes.json\u201d couldn\u2019t be saved in the folder \u201c" + directory_ +
                                        "\u201d: " + reason(saved.error()),
                                    saved.error().code));
        }
        completion(static_cast<int>(n));
    });
}

}  // namespace vantory
