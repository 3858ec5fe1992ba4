"""Brindlemoor's speech worker.

Written into the voice folder by the application and run by the runtime's
interpreter. With --check-packages, --setup or --check-gpu it is one set-up
step; without arguments it serves requests: one JSON object per line on
standard input, one JSON reply per line on standard output.
"""

import json
import math
import os
import shutil
import struct
import sys
import threading
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
MODEL_SOURCE = "/usr/share/pocketsphinx/model/en-us"
MODEL_DIR = os.path.join(HERE, "models", "pocketsphinx-en-us")
MODEL_PARTS = ("en-us", "en-us.lm.bin", "cmudict-en-us.dict")
PACKAGES = (("pocketsphinx", "python3-pocketsphinx"), ("numpy", "python3-numpy"), ("pyaudio", "python3-pyaudio"))

BUFFER_SECONDS = 60
RECOGNISER_RATE = 16000
REQUEST_LIMIT = 64000
NO_GPU = "No compatible NVIDIA GPU was detected."
GPU_FAILED = "GPU transcription failed. Install GPU support in Settings or select Auto/CPU. "

# Stand-ins for the sound devices: a WAV file read in real time as the input
# device, and a file each chime is written to instead of being played.
INPUT_WAV = "BRINDLEMOOR_VOICE_INPUT_WAV"
OUTPUT_WAV = "BRINDLEMOOR_VOICE_OUTPUT_WAV"
OUTPUT_FILE_RATE = 48000
WAV_BLOCK_FRAMES = 1024

# (start s, duration s, frequency Hz, end frequency Hz or None, gain, attack s)
CHIMES = (
    ((0, 0.22, 330, 294, 1, 0.022),),
    ((0, 0.15, 220, None, 1, 0.020), (0.11, 0.18, 294, None, 0.8, 0.024)),
    ((0, 0.14, 294, None, 1, 0.020), (0.105, 0.18, 392, None, 0.8, 0.020)),
    ((0, 0.14, 349, None, 1, 0.024), (0.10, 0.18, 262, None, 0.8, 0.024)),
    ((0, 0.25, 247, 330, 1, 0.032),),
    ((0, 0.20, 196, 165, 1, 0.025),),
    ((0, 0.25, 220, None, 1, 0.028), (0, 0.25, 277, None, 0.65, 0.028), (0, 0.25, 330, None, 0.45, 0.028)),
    ((0, 0.12, 247, None, 1, 0.020), (0.14, 0.14, 247, None, 0.7, 0.022)),
)
CHIME_SECONDS = 0.40


class SpeechError(Exception):
    """A failure whose text is the reply's error, as it stands."""


# ---------------------------------------------------------------- set-up steps


def check_packages():
    missing = []
    for module, package in PACKAGES:
        try:
            __import__(module)
        except Exception as error:  # any import failure means the package is unusable
            print("Could not import %s: %s" % (module, error), file=sys.stderr)
            missing.append(package)
    if missing:
        print("Missing Debian packages: %s. Install them with: apt-get install %s"
              % (", ".join(missing), " ".join(missing)), file=sys.stderr)
        return 1
    print("The speech packages pocketsphinx, numpy and pyaudio import.")
    return 0


def set_up_model():
    for part in MODEL_PARTS:
        if not os.path.exists(os.path.join(MODEL_SOURCE, part)):
            print("The speech model is missing %s. Install the Debian package pocketsphinx-en-us."
                  % os.path.join(MODEL_SOURCE, part), file=sys.stderr)
            return 1
    os.makedirs(os.path.join(HERE, "models"), exist_ok=True)
    shutil.copytree(MODEL_SOURCE, MODEL_DIR, dirs_exist_ok=True)
    with open(os.path.join(HERE, "dictation-ready"), "w") as marker:
        marker.write("1")
    print("Copied the speech model to %s." % MODEL_DIR)
    return 0


def check_gpu():
    print("GPU check failed: %s This speech runtime has no GPU support." % NO_GPU, file=sys.stderr)
    return 1


# ---------------------------------------------------------------- sound


def chime_samples(numpy, sound, rate):
    buffer = numpy.zeros(int(CHIME_SECONDS * rate), dtype=numpy.float64)
    for start, duration, frequency, end_frequency, gain, attack in CHIMES[sound]:
        if end_frequency is None:
            end_frequency = frequency
        count = int(math.floor(duration * rate))
        t = numpy.arange(count, dtype=numpy.float64) / rate
        phase = 2 * math.pi * (frequency * t + (end_frequency - frequency) * t * t / (2 * duration))
        envelope = ((1 - numpy.exp(-t / attack)) * numpy.exp(-t / (0.38 * duration))
                    * numpy.clip((duration - t) / 0.020, 0, 1) ** 2)
        first = int(math.floor(start * rate))
        note = (numpy.sin(phase) * envelope * gain)[:max(0, len(buffer) - first)]
        buffer[first:first + len(note)] += note
    head = buffer[:int(math.floor(0.28 * rate))]
    rms = float(numpy.sqrt(numpy.mean(head * head))) if len(head) else 0.0
    peak = float(numpy.max(numpy.abs(buffer))) if len(buffer) else 0.0
    buffer *= min(0.035 / max(rms, 1e-6), 0.14 / max(peak, 1e-6))
    buffer *= 0.40
    return buffer.astype(numpy.float32)


def write_float_wav(path, samples, rate):
    data = samples.astype("<f4").tobytes()
    header = b"RIFF" + struct.pack("<I", 4 + 26 + 12 + 8 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHHH", 18, 3, 1, rate, rate * 4, 4, 32, 0)
    header += b"fact" + struct.pack("<II", 4, len(samples))
    header += b"data" + struct.pack("<I", len(data))
    partial = path + ".partial"
    with open(partial, "wb") as out:
        out.write(header)
        out.write(data)
    os.replace(partial, path)


def wav_to_float(numpy, frames, width, channels):
    if width == 1:
        samples = (numpy.frombuffer(frames, dtype=numpy.uint8).astype(numpy.float32) - 128) / 128
    elif width == 2:
        samples = numpy.frombuffer(frames, dtype="<i2").astype(numpy.float32) / 32768
    elif width == 4:
        samples = numpy.frombuffer(frames, dtype="<i4").astype(numpy.float32) / 2147483648
    else:
        raise SpeechError("WAV files with %d-byte samples cannot be read." % width)
    return samples.reshape(-1, channels)[:, 0]


class WavInput:
    """Delivers a WAV file block by block at the pace a device would."""

    def __init__(self, numpy, path, on_block):
        self._file = wave.open(path, "rb")
        self.rate = self._file.getframerate()
        self._numpy = numpy
        self._on_block = on_block
        self._stopped = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self._thread.start()

    def _run(self):
        begun = time.monotonic()
        delivered = 0
        width = self._file.getsampwidth()
        channels = self._file.getnchannels()
        try:
            while not self._stopped.is_set():
                frames = self._file.readframes(WAV_BLOCK_FRAMES)
                if not frames:
                    return
                block = wav_to_float(self._numpy, frames, width, channels)
                delivered += len(block)
                # A device hands a block over once it has been heard.
                if self._stopped.wait(max(0.0, begun + delivered / self.rate - time.monotonic())):
                    return
                if self._on_block(block):
                    return
        except Exception as error:
            print("Reading %s failed: %s" % (INPUT_WAV, error), file=sys.stderr)

    def close(self):
        self._stopped.set()
        if self._thread.is_alive():
            self._thread.join()
        self._file.close()


class DeviceInput:
    def __init__(self, audio, pyaudio, numpy, device, rate, on_block):
        def callback(data, frame_count, time_info, status):
            full = on_block(numpy.frombuffer(data, dtype=numpy.float32))
            return (None, pyaudio.paComplete if full else pyaudio.paContinue)

        self.rate = rate
        self._stream = audio.open(format=pyaudio.paFloat32, channels=1, rate=rate, input=True,
                                  input_device_index=device, stream_callback=callback, start=False)

    def start(self):
        self._stream.start_stream()

    def close(self):
        try:
            self._stream.stop_stream()
        finally:
            self._stream.close()


class Recording:
    def __init__(self, numpy, rate):
        self.buffer = numpy.zeros(BUFFER_SECONDS * rate, dtype=numpy.float32)
        self.position = 0


# ---------------------------------------------------------------- the worker


class SpeechWorker:
    def __init__(self):
        import numpy
        self.numpy = numpy
        self.level = 0.0
        self.rate = RECOGNISER_RATE
        self.recording = None
        self.stream = None
        self.decoder = None
        self.gpu_failure = None
        self._audio = None
        self._players = []

    def audio(self):
        if self._audio is None:
            import pyaudio
            self._audio = pyaudio.PyAudio()
        return self._audio

    def handle(self, request):
        operation = request.get("operation") if isinstance(request, dict) else None
        if operation == "preview_chime":
            self.play_chime(request.get("sound"))
            return {"played": True}
        if operation == "devices":
            return self.devices()
        if operation == "level":
            return {"level": self.level, "seconds": self.position() / self.rate}
        if operation == "record":
            return self.record(request)
        if operation == "transcribe":
            return self.transcribe(request.get("processor"))
        raise SpeechError("Unknown speech operation.")

    def position(self):
        return self.recording.position if self.recording is not None else 0

    # -- devices and chimes

    def devices(self):
        audio = self.audio()
        found = []
        for index in range(audio.get_device_count()):
            info = audio.get_device_info_by_index(index)
            if info.get("maxInputChannels", 0) >= 1:
                found.append({"id": index, "name": info.get("name", "")})
        return found

    def play_chime(self, sound):
        if sound is None:
            sound = 2
        if isinstance(sound, bool) or not isinstance(sound, int) or not 0 <= sound <= 7:
            raise SpeechError("Choose a start sound from 1 to 8.")
        target = os.environ.get(OUTPUT_WAV)
        if target:
            write_float_wav(target, chime_samples(self.numpy, sound, OUTPUT_FILE_RATE), OUTPUT_FILE_RATE)
            return
        import pyaudio
        audio = self.audio()
        rate = int(round(audio.get_default_output_device_info()["defaultSampleRate"]))
        samples = chime_samples(self.numpy, sound, rate)
        stream = audio.open(format=pyaudio.paFloat32, channels=1, rate=rate, output=True)

        def play():
            try:
                stream.write(samples.tobytes())
                stream.stop_stream()
            finally:
                stream.close()

        # Played without waiting: the request answers while the chime sounds.
        self._players = [player for player in self._players if player.is_alive()]
        player = threading.Thread(target=play, daemon=True)
        self._players.append(player)
        player.start()

    # -- recording

    def close_stream(self):
        stream, self.stream = self.stream, None
        if stream is not None:
            stream.close()

    def capture(self, block):
        recording = self.recording
        room = len(recording.buffer) - recording.position
        taken = block[:room]
        recording.buffer[recording.position:recording.position + len(taken)] = taken
        recording.position += len(taken)
        self.level = float(self.numpy.sqrt(self.numpy.mean(taken * taken))) if len(taken) else 0.0
        return recording.position >= len(recording.buffer)

    def record(self, request):
        self.close_stream()
        self.recording = None
        self.level = 0.0
        source = os.environ.get(INPUT_WAV)
        if source:
            stream = WavInput(self.numpy, source, self.capture)
        else:
            import pyaudio
            audio = self.audio()
            device = request.get("device")
            info = audio.get_default_input_device_info() if device is None else audio.get_device_info_by_index(device)
            rate = int(round(info["defaultSampleRate"]))
            stream = DeviceInput(audio, pyaudio, self.numpy, device, rate, self.capture)
        self.rate = stream.rate
        self.recording = Recording(self.numpy, stream.rate)
        self.stream = stream
        stream.start()
        if request.get("chime", True) not in (False, None, 0):
            try:
                self.play_chime(request.get("sound"))
            except Exception as error:  # missing speakers must not stop the capture
                print("The start chime failed: %s" % error, file=sys.stderr)
        return {"recording": True}

    # -- transcription

    def transcribe(self, processor):
        self.close_stream()
        if self.recording is None:
            raise SpeechError("Start a recording first.")
        samples = self.recording.buffer[:self.recording.position].copy()
        self.recording = None
        seconds = len(samples) / self.rate
        if len(samples) < 0.1 * self.rate or float(self.numpy.max(self.numpy.abs(samples))) < 0.002:
            return {"text": "", "seconds": seconds}
        if self.rate != RECOGNISER_RATE:
            samples = self.resample(samples, self.rate)
        result = self.recognise(samples, "auto" if processor is None else processor)
        result["seconds"] = seconds
        return result

    def resample(self, samples, rate):
        numpy = self.numpy
        count = int(round(len(samples) * RECOGNISER_RATE / rate))
        positions = numpy.arange(count, dtype=numpy.float64) * rate / RECOGNISER_RATE
        return numpy.interp(positions, numpy.arange(len(samples), dtype=numpy.float64), samples).astype(numpy.float32)

    def recognise(self, samples, processor):
        if processor not in ("auto", "gpu", "cpu"):
            raise SpeechError("Choose Auto, GPU, or CPU.")
        if processor == "gpu" or (processor == "auto" and self.gpu_failure is None):
            # This runtime has no GPU recogniser: every GPU attempt fails as on
            # a machine without a compatible GPU, and "auto" stays on the CPU.
            self.gpu_failure = NO_GPU
            if processor == "gpu":
                raise SpeechError(GPU_FAILED + self.gpu_failure)
        text = self.decode(samples)
        return {"text": text, "processor": "cpu", "fallback": self.gpu_failure if processor == "auto" else None}

    def recogniser(self):
        if self.decoder is None:
            from pocketsphinx.pocketsphinx import Decoder
            config = Decoder.default_config()
            config.set_string("-hmm", os.path.join(MODEL_DIR, "en-us"))
            config.set_string("-lm", os.path.join(MODEL_DIR, "en-us.lm.bin"))
            config.set_string("-dict", os.path.join(MODEL_DIR, "cmudict-en-us.dict"))
            config.set_boolean("-remove_silence", True)
            config.set_string("-logfn", os.devnull)
            self.decoder = Decoder(config)
        return self.decoder

    def decode(self, samples):
        decoder = self.recogniser()
        pcm = (self.numpy.clip(samples, -1, 1) * 32767).astype("<i2").tobytes()
        decoder.start_utt()
        decoder.process_raw(pcm, False, True)
        decoder.end_utt()
        hypothesis = decoder.hyp()
        return " ".join(hypothesis.hypstr.split()) if hypothesis is not None else ""


def serve():
    # Replies get standard output to themselves: anything a library prints
    # there (the audio back ends do) goes to the log with standard error.
    replies = os.fdopen(os.dup(1), "w", encoding="utf-8", newline="\n")
    os.dup2(2, 1)
    sys.stdout = sys.stderr
    worker = SpeechWorker()
    while True:
        line = sys.stdin.readline()
        if not line:
            break
        if len(line.rstrip("\n")) > REQUEST_LIMIT:
            reply = {"ok": False, "error": "Request too large."}
        else:
            try:
                reply = {"ok": True, "value": worker.handle(json.loads(line))}
            except SpeechError as error:
                reply = {"ok": False, "error": str(error)}
            except Exception as error:
                reply = {"ok": False, "error": str(error) or type(error).__name__}
        replies.write(json.dumps(reply) + "\n")
        replies.flush()
    worker.close_stream()
    return 0


def main(arguments):
    if arguments == ["--check-packages"]:
        return check_packages()
    if arguments == ["--setup"]:
        return set_up_model()
    if arguments == ["--check-gpu"]:
        return check_gpu()
    return serve()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
