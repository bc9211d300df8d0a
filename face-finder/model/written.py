"""The end of both export steps: the network's two files written, each only once its SHA-256 is
the one the build expects (what the program checks before use)."""

import hashlib


def write_checked(weights, layers, weights_path, layers_path, weights_sha, layers_sha, fail):
    for data, expected, what in [(weights, weights_sha, "weights"), (layers, layers_sha, "layers")]:
        actual = hashlib.sha256(data).hexdigest()
        if actual != expected.lower():
            fail(f"the {what} written have SHA-256 {actual}, the build expects {expected}")
    with open(weights_path, "wb") as f:
        f.write(weights)
    with open(layers_path, "wb") as f:
        f.write(layers)
