#!/usr/bin/env python3
"""Writes the corpus bench_fuzzy is measured on: 100,000 paths (one a line), 2 to 6 levels deep,
with some Japanese folder names. Deterministic: the same file on every machine.

usage: make_fuzzy_corpus.py FILE [COUNT]
"""
import random
import sys

LATIN = ["src", "lib", "docs", "test", "build", "assets", "include", "scripts", "config",
         "vendor", "components", "utils", "models", "views", "images", "photos", "music",
         "projects", "archive", "backup", "release", "design", "notes", "reports", "invoices",
         "Downloads", "Documents", "Desktop", "Pictures", "node", "core", "app", "server",
         "client", "public", "private", "data", "logs", "tmp", "cache"]
JAPANESE = ["写真", "書類", "ダウンロード", "仕事", "旅行", "会議資料", "音楽", "請求書",
            "デザイン", "プロジェクト", "議事録", "見積もり", "動画", "年賀状", "日記"]
EXTENSIONS = [".txt", ".md", ".cpp", ".h", ".py", ".js", ".json", ".png", ".jpg", ".pdf",
              ".csv", ".html", ".swift", ".rs", ".go"]
STEMS = ["main", "index", "readme", "notes", "report", "image", "config", "util", "test",
         "data", "draft", "final", "summary", "memo", "plan", "list", "報告書", "メモ", "写真"]


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    rnd = random.Random(20240611)
    with open(out, "w", encoding="utf-8") as f:
        for i in range(count):
            depth = rnd.randint(2, 6)
            parts = []
            for _ in range(depth - 1):
                # About one folder in six is Japanese.
                name = rnd.choice(JAPANESE) if rnd.random() < 0.17 else rnd.choice(LATIN)
                if rnd.random() < 0.3:
                    name += str(rnd.randint(1, 99))
                parts.append(name)
            parts.append(f"{rnd.choice(STEMS)}_{i % 997}{rnd.choice(EXTENSIONS)}")
            f.write("/".join(parts) + "\n")


if __name__ == "__main__":
    main()
