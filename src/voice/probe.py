# Brindlemoor's readiness probe of the speech runtime, given the voice folder.
# It never loads the model and never opens an audio device.
import json
import os
import sys

root = sys.argv[1]
model = os.path.join(root, "models", "pocketsphinx-en-us")
needed = ["en-us/" + name for name in ("feat.params", "mdef", "means", "noisedict", "sendump",
                                        "transition_matrices", "variances")] + ["en-us.lm.bin", "cmudict-en-us.dict"]

installed = 0
for folder, _, files in os.walk(root, followlinks=False):
    for name in files:
        try:
            installed += os.lstat(os.path.join(folder, name)).st_size
        except OSError:
            pass

ready = False
try:
    ready = all(os.path.isfile(os.path.join(model, name)) and os.path.getsize(os.path.join(model, name)) > 0
                for name in needed)
    if ready:
        import pocketsphinx
        import numpy
        import pyaudio
except Exception:
    ready = False

gpu_installed = False
print(json.dumps({
    "ready": ready,
    "gpuInstalled": gpu_installed,
    "gpuVerified": ready and gpu_installed and os.path.isfile(os.path.join(root, "gpu-ready")),
    "installedBytes": installed,
    "installationIssue": None if ready else
    "Local components are missing or could not be loaded. Enable local dictation to install or repair them.",
}))
