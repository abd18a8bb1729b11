#!/usr/bin/env python3
"""A scripted caption worker for the service tests.

It speaks the worker's line protocol. Every request line it reads and its
arguments go to the file named by FQ_FAKE_LOG (one JSON line each, "args"
first, "exit" last). What it does with a job depends on the job's "video":

  ok          "progress" Watching, then "result" with a suggestion
  hold        nothing until the job is cancelled or the input ends: "cancelled"
  fail        "error" with the message "boom"
  noresult    "result" without a suggestion
  garbage     a line that is no JSON, a result for an unknown id, then "ok"
  crash       "oops" and "last words" on standard error, then exit 3
  quiet       kills itself (no error output)
  stderr20k   20 KiB of error output, then exit 1
  longline    a line of more than 1 MiB, then waits for the input to end

FQ_FAKE_START changes the start: "loadfail" reports a model that can't be
loaded and exits 1; "noready" never reports ready; "deaf" keeps running after
its input ends, until it is killed.
"""
import json
import os
import signal
import sys
import time

log_path = os.environ.get("FQ_FAKE_LOG")
start = os.environ.get("FQ_FAKE_START", "")


def log(entry):
    if log_path:
        with open(log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")


def emit(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


log({"args": sys.argv[1:], "ldpath": os.environ.get("LD_LIBRARY_PATH", "")})
if start == "loadfail":
    emit({"event": "error", "message": "could not load llama.cpp: no such library"})
    log({"exit": 1})
    sys.exit(1)
if start != "noready":
    emit({"event": "ready", "device": "CPU"})

held = []


def answer(job):
    i = job["id"]
    video = job.get("video", "")
    if video == "ok":
        emit({"id": i, "event": "device", "device": "CPU"})
        emit({"id": i, "event": "progress", "phase": "Watching %d frames" % len(job.get("frames", []))})
        emit({"id": i, "event": "result", "suggestion": {"title": "Title %d" % i, "description": "A clip.",
                                                          "keywords": ["one", "two"], "device": "CPU"}})
    elif video == "hold":
        held.append(i)
    elif video == "fail":
        emit({"id": i, "event": "error", "message": "boom"})
    elif video == "noresult":
        emit({"id": i, "event": "result"})
    elif video == "garbage":
        sys.stdout.write("this is no json\n")
        emit({"id": i + 1000, "event": "result", "suggestion": {"title": "stray"}})
        emit({"id": i, "event": "result", "suggestion": {"title": "After garbage", "description": "d",
                                                          "keywords": ["k"]}})
    elif video == "crash":
        sys.stderr.write("oops\nlast words\n")
        sys.stderr.flush()
        log({"exit": 3})
        os._exit(3)
    elif video == "quiet":
        log({"exit": "killed"})
        os.kill(os.getpid(), signal.SIGKILL)
    elif video == "stderr20k":
        line = "x" * 99 + "\n"
        sys.stderr.write(line * 163 + "the last kept line\n" + "y" * 100 + "\n" + ("z" * 99 + "\n") * 40)
        sys.stderr.flush()
        log({"exit": 1})
        os._exit(1)
    elif video == "longline":
        sys.stdout.write('{"id": %d, "event": "progress", "phase": "%s"}\n' % (i, "w" * (1 << 20)))
        sys.stdout.flush()


for raw in sys.stdin:
    raw = raw.rstrip("\n")
    log({"line": raw})
    try:
        req = json.loads(raw)
    except ValueError:
        continue
    if req.get("op") == "cancel":
        if req.get("id") in held:
            held.remove(req["id"])
            emit({"id": req["id"], "event": "error", "message": "cancelled"})
        continue
    if req.get("op") == "caption" and req.get("id", 0) > 0:
        answer(req)

for i in held:
    emit({"id": i, "event": "error", "message": "cancelled"})
if start == "deaf":
    log({"deaf": True})
    while True:
        time.sleep(1)
log({"exit": 0})
