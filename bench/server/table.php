<?php $rows = [];
for ($i = 0; $i < 20; $i += 1) $rows[] = ["id" => $i, "name" => "item " . $i, "price" => $i * 3];
?><!DOCTYPE html>
<html><head><title>Table</title></head><body>
<table>
<tr><th>Id</th><th>Name</th><th>Price</th></tr>
<?php foreach ($rows as $row) { ?><tr><td><?php echo $row["id"]; ?></td><td><?php echo $row["name"]; ?></td><td><?php echo $row["price"]; ?></td></tr>
<?php } ?></table>
</body></html>
