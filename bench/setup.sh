#!/bin/sh
# Installs what norix_bench_peers links against and what draws its plot.
# Debian/Ubuntu; run as root or through sudo. Any package that cannot be
# installed simply leaves its codec out of the next build.
set -e

packages="libzstd-dev liblz4-dev libdeflate-dev libbrotli-dev liblzma-dev
libbz2-dev zlib1g-dev gnuplot-nox pkg-config libbenchmark-dev"

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi

$sudo apt-get update
# One package at a time, so that one missing package does not stop the rest.
for p in $packages; do
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$p" ||
    echo "setup.sh: could not install $p; its codec will be left out" >&2
done
