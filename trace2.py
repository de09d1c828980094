import os,subprocess,sys,time,statistics,collections
exe=sys.argv[1]; runs=int(sys.argv[2]); h=sys.argv[3]
env=dict(os.environ,HOME=h,XDG_DATA_HOME=h+"/data",XDG_CONFIG_HOME=h+"/config",QT_QPA_PLATFORM="offscreen",MW_EXIT_WHEN_SHOWN="1")
acc=collections.defaultdict(list)
for i in range(runs+1):
    t0=time.perf_counter()*1000
    r=subprocess.run([exe],env=env,capture_output=True)
    for line in r.stderr.decode().splitlines():
        if line.startswith("T ") and i:
            _,t,w=line.split(" ",2); acc[w].append(float(t)-t0)
for w,v in sorted(acc.items(),key=lambda kv:statistics.median(kv[1])):
    print(f"{statistics.median(v):7.2f} {w}")
